# Shared set-up for build.sh and test.sh: installs what a fresh Debian machine lacks.
need_pkgs=()
command -v cmake >/dev/null 2>&1 || need_pkgs+=(cmake)
command -v ninja >/dev/null 2>&1 || need_pkgs+=(ninja-build)
command -v g++ >/dev/null 2>&1 || need_pkgs+=(g++)
command -v python3 >/dev/null 2>&1 || need_pkgs+=(python3)
if [ "${VELL_NEED_GTEST:-0}" = 1 ] && [ ! -e /usr/include/gtest/gtest.h ]; then
    need_pkgs+=(libgtest-dev)
fi
# The manual's check renders it with groff.
if [ "${VELL_NEED_GTEST:-0}" = 1 ] && ! command -v groff >/dev/null 2>&1; then
    need_pkgs+=(groff-base)
fi
if [ "${VELL_NEED_FUZZ:-0}" = 1 ]; then
    command -v clang++ >/dev/null 2>&1 || need_pkgs+=(clang)
    ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1 ||
        need_pkgs+=("libclang-rt-$(clang++ --version 2>/dev/null | sed -n 's/.*version \([0-9]*\).*/\1/p;q')-dev")
fi
if [ ${#need_pkgs[@]} -gt 0 ]; then
    if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then
        echo "installing: ${need_pkgs[*]}" >&2
        apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need_pkgs[@]}" >&2 ||
            { echo "could not install: ${need_pkgs[*]}" >&2; exit 1; }
    else
        echo "please install: ${need_pkgs[*]} (Debian package names)" >&2
        exit 1
    fi
fi
