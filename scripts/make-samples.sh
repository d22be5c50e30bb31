#!/usr/bin/env bash
# Makes a small BBS-style file area: nested directories with archives of every
# format this host can make, each with (or without) a FILE_ID.DIZ, for the demo and
# for trying Korvo by hand. Archives are made here by host tools, or copied or
# rewrapped from the test fixtures of tests/data; every run makes the same tree,
# with the same names, sizes and dates.
#
# usage: scripts/make-samples.sh DIR [BIN_DIR]
#   DIR      the file area to create; must not exist yet or be empty
#   BIN_DIR  where make_stored_archive and rename_member are (default:
#            $KORVO_BIN_DIR, else build/bin)
#
# Formats and the tools that make them:
#   .ZIP  zip (Info-ZIP), one by 7zz        .ARJ  arj
#   .ARC  arc                                .PAK  arc (PAK reads ARC archives)
#   .LZH/.LHA  stored LHA, make_stored_archive (header levels 0, 1, 2)
#   .RAR  stored RAR 2.x and RAR5, make_stored_archive
#   .ZOO  stored ZOO 2.10, make_stored_archive
#   .EXE  ZIP behind unzipsfx (zip -A); LHA and RAR behind an MZ stub
#
# VINTAGE/ holds one archive per old method, NEWFMTS/ one per newer method and
# per format of the DOS packers no host tool writes:
#   host tools, with descriptions written here: arj -m0 to -m4; lha (jlha-utils)
#   -lh5-, -lh6-, -lh7-; arc stored (as), crunched (a), squashed (aq);
#   zip -Z bzip2; 7zz Deflate64 and LZMA in a ZIP.
#   genuine archives copied from tests/data (see each folder's README.md):
#     ARC 5.21 packed and squeezed (arc/arc521_*.arc, Korvo's own test texts);
#     Hyper 2.6 (hyper/comp.hyp, stored.hyp), AMGC 2.2 (amgc/stored.amg), BSArc
#     2.0 normal and block mode (bsarc/*.bsn), all made under dosbox over Korvo's
#     own texts; RAR 2.x -m5 (rar/acid70_diz.rar, from mkrueger/unarc-rs, MIT or
#     Apache-2.0).
#   genuine members of methods no tool of today writes, renamed FILE_ID.DIZ by
#   rename_member (packed bytes as they were; their text is the member's own):
#     ZIP Shrink (zip/SHRUNK.ZIP) and Implode (zip/imploding-*.zip): PKZIP 1.1,
#       from apache/commons-compress, Apache-2.0;
#     LHA -lh1- (LHarc 1.13), -lz5- (LArc 3.33), -lh4- (LHA 1.22, AmigaOS) and
#       -lzs- (lhasa's lz5-to-lzs script, checked there with LHA 2.13): lzh/*,
#       from fragglet/lhasa, ISC; the member is the GPL-2 text;
#     PAK 2.51 crushed and distilled, ZOO 2.10 LZW and -lh5- (arc/license_*.pak,
#       zoo/default.zoo, high_per.zoo): from mkrueger/unarc-rs, MIT or Apache-2.0;
#       the member is the Apache License 2.0 text;
#     RAR 1.5 and RAR 2.0 (rar/rar15_text.rar, rar20_unicode.rar): from
#       adamhathcock/sharpcompress, MIT.
#   ZIP Reduce is not among them: the genuine Reduce members in tests/data/zip are
#   cut to 4096 packed bytes, so no reader can give them whole.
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
renamer=$bin/rename_member
data=$here/../tests/data

# Every tool, with the Debian package that brings it.
for need in zip:zip unzipsfx:unzip 7zz:7zip arj:arj arc:arc lha:jlha-utils; do
  command -v "${need%%:*}" >/dev/null ||
    die "missing tool ${need%%:*} (Debian package ${need#*:}; run scripts/install-deps.sh)"
done
for tool in "$maker" "$renamer"; do
  [ -x "$tool" ] || die "missing $tool (build the tree first: make build, or pass BIN_DIR)"
done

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
      zip-bzip2) zip -X -q -Z bzip2 "$built" "$@" ;;
      7zip) 7zz a -tzip -bd -bso0 -bsp0 "$built" "$@" ;;
      7zip-deflate64) 7zz a -tzip -mm=Deflate64 -bd -bso0 -bsp0 "$built" "$@" ;;
      7zip-lzma) 7zz a -tzip -mm=LZMA -bd -bso0 -bsp0 "$built" "$@" ;;
      arj) arj a -y "$built" "$@" >/dev/null ;;
      arj[0-4]) arj a -y "-m${format#arj}" "$built" "$@" >/dev/null ;;
      lha[5-7]) lha "a1qo${format#lha}" "$built" "$@" >/dev/null ;;
      arc | pak) arc a "$built" "$@" >/dev/null ;;
      arc-store) arc as "$built" "$@" >/dev/null ;;
      arc-squash) arc aq "$built" "$@" >/dev/null ;;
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

# place TARGET DATE: the file made in $work/built/ under TARGET's base name, into
# the area as TARGET, dated DATE.
place() {
  mkdir -p "$area/$(dirname "$1")"
  mv "$work/built/${1##*/}" "$area/$1"
  chmod 644 "$area/$1"
  touch -d "$2" "$area/$1"
}

# genuine FIXTURE TARGET DATE: a genuine archive of tests/data, as it stands.
genuine() {
  mkdir -p "$work/built"
  cp "$data/$1" "$work/built/${2##*/}" || die "missing fixture tests/data/$1"
  place "$2" "$3"
}

# renamed FORMAT FIXTURE TARGET DATE [MEMBER]: a genuine archive of tests/data
# whose MEMBER (else its first file) is renamed FILE_ID.DIZ.
renamed() {
  mkdir -p "$work/built"
  "$renamer" "$1" "$data/$2" "$work/built/${3##*/}" FILE_ID.DIZ ${5:+"$5"} ||
    die "could not make $3 from tests/data/$2"
  place "$3" "$4"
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

# A hidden file (a name beginning with "."): DOS lists it with the hidden attribute,
# which the walk's search includes, so it is catalogued under its alias.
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

# ---- VINTAGE: one archive per old method ------------------------------------

new_stage
text FILE_ID.DIZ <<'EOF'
BATCHMAN 1.0 - menus for batch files
------------------------------------
Pop-up menus, yes/no questions and
colour text from any .BAT file.
ARJ -m0 (stored), freeware.
EOF
pack arj0 VINTAGE/BATMAN10.ARJ "1991-05-14 09:30:00" FILE_ID.DIZ

new_stage
text FILE_ID.DIZ <<'EOF'
FASTCOPY 2.3 - disk copier for DOS
----------------------------------
Copies 360K to 1.44M floppies in one
pass, verifies every track.  XMS and
EMS used when present.  ARJ -m1.
EOF
pack arj1 VINTAGE/FCOPY23.ARJ "1993-02-08 18:44:02" FILE_ID.DIZ

new_stage
text FILE_ID.DIZ <<'EOF'
TERMINUS 2.5 - comm program
---------------------------
Zmodem, Ymodem-G, dialing directory
of 200 entries, script language.
ARJ -m2 (medium compression).
EOF
pack arj2 VINTAGE/TERM25.ARJ "1993-11-02 22:10:16" FILE_ID.DIZ

new_stage
text FILE_ID.DIZ <<'EOF'
HEXEDIT 1.7 - binary file editor
--------------------------------
Search and replace in hex or ASCII,
sector mode for floppies.  Needs 256K.
ARJ -m3 (fast).
EOF
pack arj3 VINTAGE/HEXED17.ARJ "1994-03-27 13:02:44" FILE_ID.DIZ

new_stage
text FILE_ID.DIZ <<'EOF'
QUOTEBASE 4 - 10,000 quotes for BBSes
-------------------------------------
Random quote of the day for your log-
on screen, RA and PCBoard supported.
ARJ -m4 (fastest).
EOF
pack arj4 VINTAGE/QUOTE4.ARJ "1994-07-19 07:45:30" FILE_ID.DIZ

new_stage
text FILE_ID.DIZ <<'EOF'
NODELIST 9451 - FidoNet nodelist
--------------------------------
Weekly nodelist for day 451, all
zones.  Compile with your nodelist
compiler.  LHA -lh5-.
EOF
pack lha5 VINTAGE/NODE9451.LZH "1994-12-16 04:00:00" FILE_ID.DIZ

new_stage
text FILE_ID.DIZ <<'EOF'
MODPLAY 3.1 - MOD and S3M player
--------------------------------
GUS, SoundBlaster Pro and PC speaker,
4 to 32 channels, oscilloscope view.
LHA -lh6- (32K window).
EOF
pack lha6 VINTAGE/MODPLAY3.LZH "1996-04-22 21:12:12" FILE_ID.DIZ

new_stage
text FILE_ID.DIZ <<'EOF'
FONTPAK 2 - 40 VGA text mode fonts
----------------------------------
Loader TSR and editor included.
8x8, 8x14 and 8x16 fonts.
LHA -lh7- (64K window).
EOF
pack lha7 VINTAGE/FONTPAK2.LZH "1997-10-05 15:30:44" FILE_ID.DIZ

new_stage
text FILE_ID.DIZ <<'EOF'
SYSOP 1.0 - sysop helper utilities
User editor, log cleaner and caller
statistics for Opus and Wildcat.
ARC 5.21, stored.
EOF
pack arc-store VINTAGE/SYSOP10.ARC "1988-01-04 12:00:00" FILE_ID.DIZ

new_stage
text FILE_ID.DIZ <<'EOF'
EMSMAGIC 2.0 - expanded memory manager
Turns your extended memory into LIM 4.0
expanded memory for Lotus, dBase and the
other big programs of today.  ARC 5.21
with the usual crunching.
EOF
pack arc VINTAGE/EMSMAG20.ARC "1988-01-07 12:00:00" FILE_ID.DIZ

new_stage
text FILE_ID.DIZ <<'EOF'
GIFVIEW 1.5 - shows GIF pictures on EGA
and VGA, zoom, pan and slide shows for
whole directories.  ARC 5.21 with the
squashing (13-bit) switch.
EOF
pack arc-squash VINTAGE/GIFVW15.ARC "1988-01-08 12:00:00" FILE_ID.DIZ

# Genuine members of methods no tool of today writes (see the header).
renamed zip zip/SHRUNK.ZIP VINTAGE/SHRUNK.ZIP "1990-03-01 10:00:00" TEST1.XML
renamed zip zip/imploding-4Kdict-2trees.zip VINTAGE/IMPL4K2T.ZIP "1990-06-01 10:00:00"
renamed zip zip/imploding-8Kdict-3trees.zip VINTAGE/IMPL8K3T.ZIP "1990-06-02 10:00:00"
renamed lzh lzh/lharc113_lh1.lzh VINTAGE/LHARC113.LZH "1989-05-20 12:00:00"
renamed lzh lzh/lha_amiga_122_lh4.lzh VINTAGE/LHA122.LZH "1991-08-08 12:00:00"
renamed lzh lzh/larc333_lz5.lzs VINTAGE/LARC333.LZH "1989-10-10 12:00:00"
renamed lzh lzh/generated_lzs_lzs.lzs VINTAGE/LZSGEN.LZH "1989-10-11 12:00:00"
renamed arc arc/license_crushed.pak VINTAGE/CRUSHED.PAK "1990-11-11 12:00:00"
renamed arc arc/license_distilled.pak VINTAGE/DISTILL.PAK "1990-11-12 12:00:00"
renamed zoo zoo/default.zoo VINTAGE/ZOOLZW.ZOO "1991-07-07 12:00:00"
renamed zoo zoo/high_per.zoo VINTAGE/ZOOLH5.ZOO "1991-07-08 12:00:00"
renamed rar rar/rar15_text.rar VINTAGE/RAR15.RAR "1994-01-15 12:00:00"
renamed rar rar/rar20_unicode.rar VINTAGE/RAR20.RAR "1996-02-02 12:00:00"

# Genuine archives whose FILE_ID.DIZ is their own.
# arc picks packing, squeezing or crunching by what saves most, so the packed
# and squeezed ones are the test archives made with it for those methods.
genuine arc/arc521_packed.arc VINTAGE/ARCPACK.ARC "1988-01-05 12:00:00"
genuine arc/arc521_squeezed.arc VINTAGE/ARCSQZ.ARC "1988-01-06 12:00:00"
genuine rar/acid70_diz.rar VINTAGE/ACID70.RAR "1996-11-30 12:00:00"

# ---- NEWFMTS: newer ZIP methods and the later DOS packers --------------------

new_stage
text FILE_ID.DIZ <<'EOF'
SCANPRO 98 - virus scanner, DAT 9812
------------------------------------
Scans memory, boot sectors and files
for 12,000 viruses; cleans most of
them.  Zipped with bzip2 (method 12).
EOF
pack zip-bzip2 NEWFMTS/SCAN9812.ZIP "1998-12-01 08:00:00" FILE_ID.DIZ

new_stage
text FILE_ID.DIZ <<'EOF'
MEGADEMO 99 - party release
---------------------------
Winner of the PC demo compo, 4 MB of
tracked music and 3D effects.  Needs
a Pentium.  Deflate64 (method 9).
EOF
pack 7zip-deflate64 NEWFMTS/MEGADM99.ZIP "1999-04-03 23:59:58" FILE_ID.DIZ

new_stage
text FILE_ID.DIZ <<'EOF'
WEBLOG 2.0 - log analyser for Apache
------------------------------------
Hits, referers and browsers as HTML
reports.  Win32 console program.
Zipped with LZMA (method 14).
EOF
pack 7zip-lzma NEWFMTS/WEBLOG20.ZIP "2006-06-06 16:06:06" FILE_ID.DIZ

genuine hyper/comp.hyp NEWFMTS/HYPCOMP.HYP "1993-09-01 12:00:00"
genuine hyper/stored.hyp NEWFMTS/HYPSTORE.HYP "1993-09-02 12:00:00"
genuine amgc/stored.amg NEWFMTS/AMGSTORE.AMG "1995-04-01 12:00:00"
genuine bsarc/normal.bsn NEWFMTS/BSNORMAL.BSN "1996-05-01 12:00:00"
genuine bsarc/solid.bsn NEWFMTS/BSSOLID.BSN "1996-05-02 12:00:00"

# Fixed directory dates too, deepest first.
for dir in UTILS/DISK UTILS/.private GAMES UTILS TEXT VINTAGE NEWFMTS; do
  touch -d "1999-12-31 12:00:00" "$area/$dir"
done
touch -d "1999-12-31 12:00:00" "$area"
