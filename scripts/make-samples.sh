#!/usr/bin/env bash
# Makes a small BBS-style file area: nested directories with archives of every
# format this host can make, each with (or without) a FILE_ID.DIZ, for the demo and
# for trying Korvo by hand. Nothing binary is kept in the repository; every run
# makes the same tree, with the same names, sizes and dates.
#
# usage: scripts/make-samples.sh DIR [BIN_DIR]
#   DIR      the file area to create; must not exist yet or be empty
#   BIN_DIR  where make_stored_archive is (default: $KORVO_BIN_DIR, else build/bin)
#
# Formats and the tools that make them:
#   .ZIP  zip (Info-ZIP), one by 7zz        .ARJ  arj
#   .ARC  arc                                .PAK  arc (PAK reads ARC archives)
#   .LZH/.LHA  stored LHA, make_stored_archive (header levels 0, 1, 2)
#   .RAR  stored RAR 2.x and RAR5, make_stored_archive
#   .ZOO  stored ZOO 2.10, make_stored_archive
#   .EXE  ZIP behind unzipsfx (zip -A); LHA and RAR behind an MZ stub
set -euo pipefail

die() {
  echo "make-samples.sh: $*" >&2
  exit 1
}

[ $# -ge 1 ] && [ $# -le 2 ] || die "usage: make-samples.sh DIR [BIN_DIR]"
here=$(cd "$(dirname "$0")" && pwd)
area=$1
bin=${2:-${KORVO_BIN_DIR:-$here/../build/bin}}
[ -d "$bin" ] || die "no directory $bin (build the tree first: make build, or pass BIN_DIR)"
bin=$(cd "$bin" && pwd)
maker=$bin/make_stored_archive

# Every tool, with the Debian package that brings it.
for need in zip:zip unzipsfx:unzip 7zz:7zip arj:arj arc:arc iconv:libc-bin; do
  command -v "${need%%:*}" >/dev/null ||
    die "missing tool ${need%%:*} (Debian package ${need#*:}; run scripts/install-deps.sh)"
done
[ -x "$maker" ] || die "missing $maker (build the tree first: make build, or pass BIN_DIR)"

if [ -e "$area" ]; then
  [ -d "$area" ] && [ -z "$(ls -A "$area")" ] || die "$area exists and is not an empty directory"
fi
mkdir -p "$area"
area=$(cd "$area" && pwd)

work=$(mktemp -d "${TMPDIR:-/tmp}/korvo-samples-XXXXXX")
trap 'rm -rf "$work"' EXIT
stage=

# new_stage: an empty staging directory for the members of the next archive.
new_stage() {
  stage=$(mktemp -d "$work/stage-XXXXXX")
}

# text NAME: the standard input as member NAME of the stage, with DOS line ends.
text() {
  sed 's/$/\r/' >"$stage/$1"
}

# rep BYTE N: BYTE (a printf escape) N times.
rep() {
  local i
  for ((i = 0; i < $2; i++)); do printf '%b' "$1"; done
}

# raw NAME: the standard input as member NAME, byte for byte.
raw() {
  cat >"$stage/$1"
}

# pack FORMAT TARGET DATE MEMBER...: packs the stage's MEMBERs (NAME=FILE stores a
# stage FILE under NAME, for the stored formats) into DIR/TARGET, members and
# archive dated DATE.
pack() {
  local format=$1 target=$2 date=$3
  shift 3
  local built=$work/built/${target##*/}
  mkdir -p "$work/built" "$area/$(dirname "$target")"
  rm -f "$built"
  local member
  for member in "$@"; do touch -d "$date" "$stage/${member#*=}"; done
  (
    cd "$stage"
    case $format in
      zip) zip -X -q "$built" "$@" ;;
      7zip) 7zz a -tzip -bd -bso0 -bsp0 "$built" "$@" ;;
      arj) arj a -y "$built" "$@" >/dev/null ;;
      arc | pak) arc a "$built" "$@" >/dev/null ;;
      sfx-zip)
        zip -X -q "$work/sfx.zip" "$@"
        cat "$(command -v unzipsfx)" "$work/sfx.zip" >"$built"
        rm -f "$work/sfx.zip"
        zip -A -q "$built"
        ;;
      lha | lha0 | lha2 | rar | rar5 | zoo | sfx-lha | sfx-rar) "$maker" "$format" "$built" "$@" ;;
      *) die "unknown format $format" ;;
    esac
  ) || die "could not make $target ($format)"
  [ -s "$built" ] || die "$format made no $target"
  mv "$built" "$area/$target"
  chmod 644 "$area/$target"
  touch -d "$date" "$area/$target"
}

# ---- GAMES -------------------------------------------------------------------

new_stage
text FILE_ID.DIZ <<'EOF'
SPACE ZAPPER v2.1  (1995)
Arcade shooter for VGA, 40 waves of
aliens, SoundBlaster support, joystick
or keyboard.  Shareware - register for
the 3 bonus sectors.
EOF
echo "Zapper game data" | text ZAPPER.DAT
pack zip GAMES/ZAPPER21.ZIP "1995-03-12 14:22:00" FILE_ID.DIZ ZAPPER.DAT

new_stage
text FILE_ID.DIZ <<'EOF'
COMMANDER KEEN 4 - Goodbye Galaxy
Shareware episode "Secret of the Oracle"
EGA platform game, 286 or better.
Freely distributable.
EOF
echo "KEEN4E.EXE placeholder" | text KEEN4E.TXT
pack zip "GAMES/Commander Keen 4 - Goodbye Galaxy.zip" "1994-12-15 08:00:00" \
  FILE_ID.DIZ KEEN4E.TXT

new_stage
text FILE_ID.DIZ <<'EOF'
TETRIX 1.3 - falling blocks for DOS
Text mode, runs on any PC with 256K.
High score table, 9 speed levels.
EOF
echo "tetrix" | text TETRIX.COM
pack zip GAMES/tetrix.zip "1996-07-04 19:45:10" FILE_ID.DIZ TETRIX.COM

new_stage
text FILE_ID.DIZ <<'EOF'
DUNGEON DELVER 3.0
Roguelike in 80x25 text mode.  Random
levels, 60 monsters, save anywhere.
Needs 512K RAM.  ARJ-packed by the
author.
EOF
echo "Delver level data" | text DELVER.DAT
pack arj GAMES/DELVER30.ARJ "1996-02-29 23:10:44" FILE_ID.DIZ DELVER.DAT

new_stage
text FILE_ID.DIZ <<'EOF'
STARLANE TRADER 1.2
Space trading door game for BBSes.
FOSSIL and DOOR.SYS, up to 4 nodes.
Packed with LHA 2.13.
EOF
echo "Starlane door" | text STARLANE.DOC
pack lha GAMES/STARLANE.LZH "1995-08-21 10:30:00" FILE_ID.DIZ STARLANE.DOC

new_stage
text FILE_ID.DIZ <<'EOF'
ORBIT - gravity puzzle, 50 levels
VGA 320x200, mouse required.
LHA archive (header level 2).
EOF
echo "Orbit levels" | text ORBIT.LVL
pack lha2 GAMES/ORBIT.LHA "1997-05-18 16:05:20" FILE_ID.DIZ ORBIT.LVL

new_stage
text FILE_ID.DIZ <<'EOF'
NITRO RACER 1.0 - top-down racing
8 tracks, split screen for 2 players.
Packed with RAR 2.00.
EOF
echo "Racer tracks" | text TRACKS.DAT
pack rar GAMES/NITRO10.RAR "1997-09-09 09:09:08" FILE_ID.DIZ TRACKS.DAT

new_stage
text FILE_ID.DIZ <<'EOF'
PINBALL WIZARD 2 - self-extracting
4 tables, 640x480 SVGA.
Run PINBALL2.EXE to unpack.
EOF
echo "Pinball tables" | text TABLES.DAT
pack sfx-zip GAMES/PINBALL2.EXE "1998-01-20 12:00:00" FILE_ID.DIZ TABLES.DAT

new_stage
text FILE_ID.DIZ <<'EOF'
MINESWEEP 1.0 - mine field for CGA
Three board sizes, best times kept.
Packed with LHarc 1.13 (level 0).
EOF
echo "mines" | text MINES.COM
pack lha0 GAMES/MINES10.LZH "1994-04-11 10:10:10" FILE_ID.DIZ MINES.COM

# Only descriptions in a subdirectory and outside the archive: none to take.
new_stage
text OUTSIDE.DIZ <<'EOF'
This description lies outside the archive
and must never be extracted.
EOF
text INSIDE.DIZ <<'EOF'
This description is in a subdirectory of
the archive, not at its root.
EOF
echo "Trapdoor game" | text TRAPDOOR.DAT
pack lha GAMES/TRAPDOOR.LZH "1998-06-06 06:06:06" \
  ../FILE_ID.DIZ=OUTSIDE.DIZ SUB/FILE_ID.DIZ=INSIDE.DIZ TRAPDOOR.DAT

# A hidden file: not part of the file area's listing.
new_stage
text FILE_ID.DIZ <<'EOF'
HIDDEN - this archive is a hidden file.
EOF
pack zip GAMES/.hidden.zip "1996-01-01 00:00:00" FILE_ID.DIZ

# ---- UTILS -------------------------------------------------------------------

new_stage
{
  # Code page 437: double and single box lines, a bullet, umlauts and sharp s.
  printf '\xc9'; rep '\xcd' 34; printf '\xbb\r\n'
  printf '\xba DATEIPROFI 4.0 - Dateiverwaltung \xba\r\n'
  printf '\xc8'; rep '\xcd' 34; printf '\xbc\r\n'
  printf '\xfe Kopieren, L\x94schen, Umbenennen\r\n'
  printf '\xfe Gr\x94\xe1enanzeige f\x81r alle Laufwerke\r\n'
  printf '\xfe Men\x81s und Hilfe auf Deutsch\r\n'
  printf '\xda'; rep '\xc4' 19; printf '\xbf\r\n'
  printf '\xb3 Shareware DM 30,- \xb3\r\n'
  printf '\xc0'; rep '\xc4' 19; printf '\xd9\r\n'
} | raw FILE_ID.DIZ
echo "Dateiprofi" | text DPROFI.EXE
pack zip UTILS/DPROFI40.ZIP "1996-10-03 11:11:10" FILE_ID.DIZ DPROFI.EXE

new_stage
text FILE_ID.DIZ <<'EOF'
ZIPMAN 2.5 - archive manager
Browse, test and convert ZIP, ARJ,
LZH and RAR files from one menu.
Windows 95 and DOS versions.
EOF
echo "Zipman" | text ZIPMAN.EXE
pack 7zip UTILS/ZIPMAN25.ZIP "2003-04-15 13:30:00" FILE_ID.DIZ ZIPMAN.EXE

new_stage
text FILE_ID.DIZ <<'EOF'
QUICKED 5.0 - programmer's editor
Multiple windows, macros, syntax
colours for C, Pascal and assembler.
Packed with RAR (5.0 format).
EOF
echo "Quicked" | text QE.EXE
pack rar5 UTILS/QEDIT50.RAR "1999-11-11 11:11:12" FILE_ID.DIZ QE.EXE

new_stage
text FILE_ID.DIZ <<'EOF'
LHX-SFX 1.0 - self-extracting LHA
Demo of an LHA SFX archive.
EOF
echo "sfx demo" | text LHXDEMO.TXT
pack sfx-lha UTILS/LHXSFX.EXE "1997-02-02 02:02:02" FILE_ID.DIZ LHXDEMO.TXT

new_stage
text FILE_ID.DIZ <<'EOF'
RARSFX 2.0 - self-extracting RAR
Demo of a RAR SFX archive.
EOF
echo "sfx demo" | text RARDEMO.TXT
pack sfx-rar UTILS/RARSFX.EXE "1997-03-03 03:03:04" FILE_ID.DIZ RARDEMO.TXT

# No description at all.
new_stage
text README.TXT <<'EOF'
MOUSEFIX 1.1 - resets a hung serial mouse.
EOF
echo "mousefix" | text MOUSEFIX.COM
pack zip UTILS/MOUSEFIX.ZIP "1995-05-05 15:55:00" README.TXT MOUSEFIX.COM

new_stage
text FILE_ID.DIZ <<'EOF'
DISKCHK 3.2 - surface scan & repair
Finds bad clusters on floppies and
hard disks up to 2 GB, marks them in
the FAT.  ARC format.
EOF
echo "diskchk" | text DISKCHK.EXE
pack arc UTILS/DISK/DISKCHK.ARC "1994-09-30 17:45:00" FILE_ID.DIZ DISKCHK.EXE

new_stage
text FILE_ID.DIZ <<'EOF'
FORMAT+ 1.4 - formats 1.72 MB floppies
Extra tracks for 360K to 1.72 MB.
Packed with ZOO 2.10.
EOF
echo "format plus" | text FMTPLUS.COM
pack zoo UTILS/DISK/FMTPLUS.ZOO "1995-01-17 07:30:00" FILE_ID.DIZ FMTPLUS.COM

new_stage
text FILE_ID.DIZ <<'EOF'
UNERASE 2.0 - recover deleted files
Works on FAT12 and FAT16 drives.
PAK archive.
EOF
echo "unerase" | text UNERASE.EXE
pack pak UTILS/DISK/UNERASE.PAK "1994-06-21 21:00:00" FILE_ID.DIZ UNERASE.EXE

# A directory that is hidden, with an archive the walk never sees.
new_stage
text FILE_ID.DIZ <<'EOF'
SECRET - in a hidden directory.
EOF
pack zip UTILS/.private/SECRET.ZIP "1996-04-04 04:04:04" FILE_ID.DIZ

# ---- TEXT --------------------------------------------------------------------

new_stage
text FILE_ID.DIZ <<'EOF'
BBSLIST 12/97 - 400 boards in Europe
Sorted by country and city, with
phone numbers, speeds and networks.
Line ends: LF only (made on Unix).
EOF
sed -i 's/\r$//' "$stage/FILE_ID.DIZ"
echo "board list" | text BBSLIST.TXT
pack zip TEXT/BBSL1297.ZIP "1997-12-01 20:20:20" FILE_ID.DIZ BBSLIST.TXT

new_stage
{
  printf '\033[1;33m*** \033[1;36mANSI ART PACK 07\033[1;33m ***\033[0m\r\n'
  printf '\033[0;32m10 screens by the Rusty Pixel crew\033[0m\r\n'
  printf '\033[0;37mView with any ANSI viewer.\033[0m\r\n'
} | raw FILE_ID.DIZ
echo "screen" | text ARTPACK.ANS
pack zip TEXT/ARTPK07.ZIP "1998-08-08 18:18:18" FILE_ID.DIZ ARTPACK.ANS

new_stage
text NOTES.TXT <<'EOF'
Notes without a description file.
EOF
pack arj TEXT/NOTES.ARJ "1999-02-14 14:14:14" NOTES.TXT

cat <<'EOF' | sed 's/$/\r/' >"$area/TEXT/UPLOAD.TXT"
Upload rules: every archive needs a FILE_ID.DIZ,
45 columns wide, 10 lines at most.
EOF
touch -d "1996-09-01 09:00:00" "$area/TEXT/UPLOAD.TXT"

# Fixed directory dates too, deepest first.
for dir in UTILS/DISK UTILS/.private GAMES UTILS TEXT; do
  touch -d "1999-12-31 12:00:00" "$area/$dir"
done
