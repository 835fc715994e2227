#include "sh.h"

int main(int, char **)
{
    return 0;
}
