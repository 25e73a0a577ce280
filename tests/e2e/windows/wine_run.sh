#!/bin/sh
# Runs a Windows program under Wine in the test run's own prefix, made first
# if it is not there yet:  wine_run.sh PREFIX PROGRAM.exe [ARGS...]
# Wine's .NET, browser and menu builder are left out (an uninstaller could
# not delete the program's folder while the menu builder holds it), and so
# is the sound driver: the machines have no sound card, and Wine would print
# its errors. WINEDEBUG stays as the caller set it; quiet if unset.
set -eu
WINEPREFIX=$1
shift
export WINEPREFIX
export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe=;winealsa.drv=d"
export WINEDEBUG="${WINEDEBUG:--all}"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  # About 12 s, once per test run. Its server and desktop end before the
  # program starts, so the program's are made on the program's display.
  wineboot -i >/dev/null 2>&1
  wineserver -w
  # Wine draws the windows' frames itself: there is no window manager on the
  # test servers, and Wine would wait 2 s for one each time a window hides
  # (the program's at its end, a message box once answered).
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
  wineserver -w
fi
exec wine "$@"
