#!/bin/sh
# The Windows program must run from its folder alone, every DLL it imports
# being one of Windows' own, and start as a window program, without a
# console window beside it.   check_program.sh map_editor.exe
set -eu
allowed=" ADVAPI32.dll DDRAW.dll DINPUT.dll DSOUND.dll GDI32.dll KERNEL32.dll msvcrt.dll ole32.dll USER32.dll WINMM.dll COMDLG32.dll "
headers=$(x86_64-w64-mingw32-objdump -p "$1")
imports=$(printf '%s\n' "$headers" | sed -n 's/^\s*DLL Name: //p')
[ -n "$imports" ] || { echo "no imports read from $1" >&2; exit 1; }
status=0
for dll in $imports; do
  case "$allowed" in
    *" $dll "*) echo "imports $dll" ;;
    *) echo "imports $dll, which is not part of Windows" >&2; status=1 ;;
  esac
done
if ! printf '%s\n' "$headers" | grep -q '^Subsystem.*(Windows GUI)'; then
  echo "$1 is not a window program: $(printf '%s\n' "$headers" | grep '^Subsystem')" >&2
  status=1
fi
exit $status
