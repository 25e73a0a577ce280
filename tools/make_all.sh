#!/bin/sh
# Rebuild every generated asset (game/system, the desktop and window icons)
# from the scripts in tools/.
# Run from anywhere; the scripts find the repo root themselves.
set -e
cd "$(dirname "$0")"
PY=/usr/bin/python3
$PY make_fonts.py
$PY make_tileset.py
$PY make_pointer.py
$PY make_buttons.py
$PY make_background.py
$PY make_icon.py
$PY check_assets.py
