#!/bin/bash
# Sourced by every script that runs Windows programs: one Wine setting for the build,
# the tests and the demo. VELKOR_WINEPREFIX chooses the prefix.
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
# The tool's texts are code page 936 bytes, so Wine runs in the Chinese locale; a test that
# checks the tool under another ANSI code page names another locale in VELKOR_WINE_LOCALE
# (en_US.UTF-8: code page 1252). A test for a user whose UI language differs from the
# system's (a Chinese Windows, code page 936, with an English UI) names the UI's locale in
# VELKOR_WINE_UI_LOCALE: Wine takes the code page from LC_CTYPE and the UI language from
# LC_MESSAGES.
if [ -n "${VELKOR_WINE_UI_LOCALE:-}" ]; then
    unset LC_ALL LC_CTYPE LC_MESSAGES LANGUAGE
    export LANG="${VELKOR_WINE_LOCALE:-zh_CN.UTF-8}"
    # Wine knows the locale by its name: the build machine need not have generated it.
    export LC_MESSAGES="$VELKOR_WINE_UI_LOCALE" 2>/dev/null
else
    export LC_ALL="${VELKOR_WINE_LOCALE:-zh_CN.UTF-8}"
fi
export WINEPREFIX="${VELKOR_WINEPREFIX:?VELKOR_WINEPREFIX must name the Wine prefix}"
export WINEARCH=win64

# Wine 8's loader sits at a fixed address below the one where every Windows process keeps its
# shared user data (0x7ffe0000), and the kernel starts the loader's heap a random distance of
# up to a gigabyte above it. About one start in a thousand found that address taken and ended
# before the program ran ("failed to map the shared user data"). Without address
# randomisation the heap starts right after the loader, every time. Processes that Wine
# starts in turn inherit the setting.
wine() { setarch "$(uname -m)" --addr-no-randomize wine "$@"; }
wineboot() { setarch "$(uname -m)" --addr-no-randomize wineboot "$@"; }

# Creates the prefix once; later calls return at once. A lock keeps parallel callers
# (test discovery, parallel tests) from creating it twice.
velkor_ensure_prefix() {
    [ -f "$WINEPREFIX/.velkor-ready" ] && return 0
    mkdir -p "$(dirname "$WINEPREFIX")"
    (
        flock 9
        [ -f "$WINEPREFIX/.velkor-ready" ] && exit 0
        DISPLAY= wineboot -i >/dev/null 2>&1 || true
        # Without a window manager Wine must manage activation and focus itself.
        DISPLAY= wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
        # X11 only: without an X server (test discovery, benchmarks) Wine 10 would try its
        # Wayland driver and complain that there is no Wayland session.
        DISPLAY= wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d x11 /f >/dev/null 2>&1
        DISPLAY= wineserver -w
        touch "$WINEPREFIX/.velkor-ready"
    ) 9>"$WINEPREFIX.lock"
}
