// The options table. Row order is fixed: the row number indexes opts, $- shows the letters in
// this order, and set +o walks it.
#include "sh.h"

#include <cstring>
#include <iterator>

namespace
{
constexpr std::uint8_t C = OF_CMDLINE;
constexpr std::uint8_t S = OF_SET;
constexpr std::uint8_t I = OF_INTERNAL;
constexpr std::uint8_t CSI = C | S | I;
}  // namespace

// A letter of 0 marks a row with no single-letter form. Named rows run alphabetically, and the two
// nameless rows come last. Inserting a row shifts the index of each row after it, so the F
// constants must move with it.
constexpr option_rec option_tab[NOPTS] = {
    { 'a', CSI, "allexport" },
    { 0, CSI, "asis" },
    { 0, CSI, "bgnice" },
    { 0, CSI, "braceexpand" },
    { 0, CSI, "emacs" },
    { 'e', CSI, "errexit" },
    { 0, CSI, "gmacs" },
    { 0, CSI, "ignoreeof" },
    { 0, CSI, "inherit-xtrace" },
    { 'i', C, "interactive" },
    { 'k', CSI, "keyword" },
    { 'l', C, "login" },
    { 'X', CSI, "markdirs" },
    { 'm', CSI, "monitor" },
    { 'C', CSI, "noclobber" },
    { 'n', CSI, "noexec" },
    { 'f', CSI, "noglob" },
    { 0, CSI, "nohup" },
    { 0, CSI, "nolog" },
    { 'b', CSI, "notify" },
    { 'u', CSI, "nounset" },
    { 0, CSI, "physical" },
    { 0, CSI, "pipefail" },
    { 0, CSI, "posix" },
    { 'p', CSI, "privileged" },
    { 'r', C, "restricted" },
    { 0, CSI, "sh" },
    { 's', C, "stdin" },
    { 'h', CSI, "trackall" },
    { 'U', CSI, "utf8-mode" },
    { 'v', CSI, "verbose" },
    { 0, CSI, "vi" },
    { 0, CSI, "vi-esccomplete" },
    { 0, CSI, "vi-tabcomplete" },
    { 0, CSI, "viraw" },
    { 'x', CSI, "xtrace" },
    { 'c', C, "" },
    { 0, I, "" },
};

// Static storage starts zeroed, and element n belongs to row n of option_tab.
std::uint8_t opts[NOPTS];
// One element longer than opts, so index NOPTS is valid here but not there.
std::uint8_t baseline_opts[NOPTS + 1];

namespace
{
constexpr bool row_is(int row, const char *name)
{
    // The extra 1 takes in the closing NUL, so a prefix does not match: "vi" compares three
    // characters and differs from "viraw" at the third.
    return std::char_traits<char>::compare(option_tab[row].name, name,
                                           std::char_traits<char>::length(name) + 1) == 0;
}
}  // namespace

static_assert(std::size(option_tab) == NOPTS, "one row per option");
// Rows not listed here, such as asis and bgnice, must be kept in step by hand.
static_assert(row_is(FALLEXPORT, "allexport") && row_is(FBRACEEXPAND, "braceexpand") &&
                  row_is(FERREXIT, "errexit") && row_is(FINHERIT_XTRACE, "inherit-xtrace") &&
                  row_is(FMONITOR, "monitor") && row_is(FNOUNSET, "nounset") &&
                  row_is(FPOSIX, "posix") && row_is(FPRIVILEGED, "privileged") &&
                  row_is(FSH, "sh") && row_is(FUTF8_MODE, "utf8-mode") && row_is(FVI, "vi") &&
                  row_is(FVIRAW, "viraw") && row_is(FXTRACE, "xtrace") && row_is(FCOMMAND, "") &&
                  row_is(FTALKING_I, ""),
              "row constants follow the table");
