#!/usr/bin/env bash
# Builds the Debian package from a finished build and checks it as a user would meet it:
#   check-package.sh BUILD_DIR SOURCE_DIR PACKAGE_VERSION "VERSION [COMMENTS]" "PROGRAM;PROGRAM..."
# Every finding is printed; the exit status is 1 when there was any.
set -u
build=$1 source=$2 package_version=$3 version_line=$4
IFS=';' read -ra programs <<<"$5"

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
for tool in cpack dpkg-deb dpkg-shlibdeps desktop-file-validate update-mime-database lintian; do
    command -v "$tool" >/dev/null || {
        echo "FAIL: $tool is missing (bash scripts/setup.sh installs it)" >&2
        exit 1
    }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home APPDATALOCAL=$work/data USERPROFILE=
mkdir -p "$HOME" "$APPDATALOCAL"

# --- the package, made as scripts/package.sh makes it ---------------------------------------
if ! cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log" >&2
    echo "FAIL: cpack did not make the package" >&2
    exit 1
fi
deb=$work/out/orbix-downloader_${package_version}_$(dpkg --print-architecture).deb
if [ ! -f "$deb" ]; then
    echo "FAIL: no $(basename "$deb"); cpack made: $(cd "$work/out" && ls ./*.deb 2>/dev/null)" >&2
    exit 1
fi

# --- its files: exactly these ------------------------------------------------------------
expected=()
for p in "${programs[@]}"; do
    expected+=("usr/bin/$p" "usr/share/man/man1/$p.1.gz")
done
expected+=(usr/share/applications/orbix-downloader.desktop
    usr/share/mime/packages/orbix-downloader.xml
    usr/share/icons/hicolor/scalable/apps/orbix-downloader.svg
    usr/share/bash-completion/completions/orbix-cli
    usr/lib/udev/rules.d/60-orbix-downloader.rules
    usr/share/doc/orbix-downloader/copyright
    usr/share/doc/orbix-downloader/changelog.gz)
for size in 16 22 24 32 48 64 128 256; do
    expected+=("usr/share/icons/hicolor/${size}x${size}/apps/orbix-downloader.png")
done
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $NF}' | sed 's|^\./||' | sort >"$work/files"
printf '%s\n' "${expected[@]}" | sort >"$work/expected"
while read -r missing; do fail "the package lacks $missing"; done < <(comm -13 "$work/files" "$work/expected")
while read -r extra; do fail "the package holds $extra, which nothing expects"; done < <(comm -23 "$work/files" "$work/expected")
while read -r mode path; do
    fail "directory $path has mode $mode"
done < <(dpkg-deb -c "$deb" | awk '$1 ~ /^d/ && $1 != "drwxr-xr-x" {print $1, $NF}')

# --- its control fields ------------------------------------------------------------------
depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libqt6core6 libqt6serialport6; do
    [[ $depends == *"$library"* ]] || fail "Depends (from dpkg-shlibdeps) does not name $library: $depends"
done
if [[ " ${programs[*]} " == *" orbix-downloader "* && $depends != *libqt6widgets6* ]]; then
    fail "Depends does not name libqt6widgets6: $depends"
fi
dpkg-deb -f "$deb" Description | grep -q dialout || fail "the description does not say that real ports need dialout"

# --- the programs, run from an unpacked copy ---------------------------------------------
root=$work/root
dpkg-deb -x "$deb" "$root"
bin=$root/usr/bin
for p in "${programs[@]}"; do
    # No display and a platform that needs one: only a program that answers before it
    # starts a window system gets through.
    out=$(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb "$bin/$p" --version 2>"$work/err")
    status=$?
    [ $status -eq 0 ] || fail "$p --version ended with status $status: $(cat "$work/err")"
    [ "$(head -n 1 <<<"$out")" = "$p $version_line" ] || fail "$p --version begins \"$(head -n 1 <<<"$out")\", not \"$p $version_line\""
    grep -q "^ORBIX Downloader Version " <<<"$out" || fail "$p --version has no \"ORBIX Downloader Version\" line"
    grep -q "^Qt [0-9]" <<<"$out" || fail "$p --version does not name Qt"
done
if [[ " ${programs[*]} " == *" orbix-downloader "* ]]; then
    out=$(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb "$bin/orbix-downloader" --help 2>&1)
    status=$?
    [ $status -eq 0 ] || fail "orbix-downloader --help without a display ended with status $status: $out"
    grep -q "^Usage: orbix-downloader \[options\] \[FILE\]" <<<"$out" || fail "orbix-downloader --help: $out"
fi
out=$("$bin/orbix-cli" --help 2>&1) || fail "orbix-cli --help ended with status $?"
grep -q "^Usage:" <<<"$out" || fail "orbix-cli --help shows no usage: $out"
help_cli=$out
scenarios=$("$bin/orbix-sim" --list 2>&1) || fail "orbix-sim --list ended with status $?"
grep -q "^demo	" <<<"$scenarios" || fail "orbix-sim --list does not list demo: $scenarios"

# --- manual pages --------------------------------------------------------------------------
for p in "${programs[@]}"; do
    page=$root/usr/share/man/man1/$p.1.gz
    [ -f "$page" ] || continue
    upper=$(tr '[:lower:]' '[:upper:]' <<<"$p")
    zcat "$page" | grep -q "^\.TH \"\?$upper\"\? \"\?1\"\?.*$version_line" ||
        fail "$p.1: no title line with version $version_line: $(zcat "$page" | grep '^\.TH')"
    # help2man makes a SYNOPSIS of a "Usage: PROGRAM ..." line, and a "Usage:" part of the
    # description of a usage that begins on the next line.
    zcat "$page" | grep -q '^\.SH SYNOPSIS\|^\.SS "Usage:"' || fail "$p.1 shows no usage (help2man found none in --help)"
done
zcat "$root/usr/share/man/man1/orbix-cli.1.gz" | grep -q "invalidate" || fail "orbix-cli.1 does not describe invalidate"

# --- desktop entry -------------------------------------------------------------------------
desktop=$root/usr/share/applications/orbix-downloader.desktop
desktop-file-validate "$desktop" >"$work/validate" 2>&1 || fail "desktop-file-validate: $(cat "$work/validate")"
grep -qx "Exec=orbix-downloader %f" "$desktop" || fail "the desktop entry does not start orbix-downloader with %f"
icon=$(sed -n 's/^Icon=//p' "$desktop")
[ -f "$root/usr/share/icons/hicolor/48x48/apps/$icon.png" ] || fail "the desktop entry's icon \"$icon\" is not installed"
file "$root/usr/share/icons/hicolor/48x48/apps/orbix-downloader.png" | grep -q "48 x 48" ||
    fail "the 48x48 icon is $(file -b "$root/usr/share/icons/hicolor/48x48/apps/orbix-downloader.png")"

# The Designs' own type: the pattern the File button's dialog uses, known to the MIME database.
pattern=$(sed -n 's/.*DesignFilter = QStringLiteral("[^|]*|\([^"]*\)");.*/\1/p' "$source/src/files/FileDialogs.h")
[ -n "$pattern" ] || fail "no Design pattern found in src/files/FileDialogs.h"
mkdir -p "$work/mime/packages"
cp "$root/usr/share/mime/packages/orbix-downloader.xml" "$work/mime/packages/"
if update-mime-database "$work/mime" >"$work/mime.log" 2>&1; then
    # The database keeps patterns in lower case: they match regardless of case, as the dialog does.
    grep -qixF "50:application/x-orbix-design:$pattern" "$work/mime/globs2" ||
        fail "the MIME database does not give \"$pattern\" to application/x-orbix-design: $(grep orbix "$work/mime/globs2")"
else
    fail "update-mime-database refuses the package's type: $(cat "$work/mime.log")"
fi
grep -qx "MimeType=application/x-orbix-design;" "$desktop" || fail "the desktop entry does not open ORBIX Designs"

# --- udev rule: the identities the code recognises, in the form sysfs shows them -------------
rule=$root/usr/lib/udev/rules.d/60-orbix-downloader.rules
for name in kUsbTransceiverUsbId kDirectNodeUsbId; do
    ids=$(sed -n "s/.*UsbId $name *{ *0x\([0-9A-Fa-f]*\) *, *0x\([0-9A-Fa-f]*\) *}.*/\1 \2/p" \
        "$source/src/transports/SerialPortSource.h")
    read -r vid pid <<<"$ids"
    [ -n "$vid" ] && [ -n "$pid" ] || {
        fail "$name not found in src/transports/SerialPortSource.h"
        continue
    }
    vid=$(printf '%04x' "0x$vid") pid=$(printf '%04x' "0x$pid")
    grep -q "^SUBSYSTEM==\"tty\", ATTRS{idVendor}==\"$vid\", ATTRS{idProduct}==\"$pid\", GROUP=\"dialout\", MODE=\"0660\"$" \
        "$rule" || fail "the udev rule does not give dialout the device $vid:$pid ($name): $(grep -v '^#' "$rule")"
done

# --- bash completion, against the unpacked programs ------------------------------------------
# A known device that is not plugged in: orbix-cli ports lists it as COM7.
mkdir -p "$APPDATALOCAL/ORBIX"
printf '7\t/dev/ttyORBIXTEST\t/dev/ttyORBIXTEST\t0403:6001\n' >"$APPDATALOCAL/ORBIX/COM Port Numbers.txt"
completions_for() {
    # COMP_LINE as typed up to the cursor; prints the answers one per line, sorted.
    (
        PATH=$bin:$PATH
        COMP_WORDBREAKS=$' \t\n"'"'"'><=;|&(:'
        source "$root/usr/share/bash-completion/completions/orbix-cli"
        COMP_LINE=$1 COMP_POINT=${#1}
        COMPREPLY=()
        _orbix_cli
        printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | sort
    )
}
expect_completion() {
    local line=$1 want
    want=$(printf '%s\n' "${@:2}" | sed '/^$/d' | sort)
    local got
    got=$(completions_for "$line")
    [ "$got" = "$want" ] || fail "completing \"$line\" gave [$(tr '\n' ' ' <<<"$got")], not [$(tr '\n' ' ' <<<"$want")]"
}
names=$(cut -f1 <<<"$scenarios")
grep -q "^COM7 " < <("$bin/orbix-cli" ports) || fail "orbix-cli ports does not list the known device as COM7"
coms=$("$bin/orbix-cli" ports | sed -n 's/^\(COM[0-9]*\) .*/\1/p')
expect_completion "orbix-cli " download invalidate info ports modems os profiles download-system station serve --help --version
expect_completion "orbix-cli inv" invalidate
expect_completion "orbix-cli download x.bin --port " $coms $(sed 's/^/sim:/' <<<"$names")
expect_completion "orbix-cli download x.bin --port COM" $coms
expect_completion "orbix-cli download x.bin --port sim:" $names
expect_completion "orbix-cli download x.bin --port sim:de" $(grep '^de' <<<"$names")
expect_completion "orbix-cli download x.bin --port=sim:de" $(grep '^de' <<<"$names")
expect_completion "orbix-cli invalidate --port=CO" $coms
expect_completion "orbix-cli download x.bin --port /dev/tty"
expect_completion "orbix-cli download x.bin --baud 9" 9600 921600
expect_completion "orbix-cli download x.bin --transceiver=u" usb
expect_completion "orbix-cli invalidate --target 3" 3 30 31 32
expect_completion "orbix-cli invalidate --" --port --target --transceiver --yes --no --json --quiet --verbose \
    --phone --modem-init --log-modem
expect_completion "orbix-cli modems --" --init
expect_completion "orbix-cli download x.bin --transceiver " serial usb direct modem remote
expect_completion "orbix-cli info x.bin --" --yes --no
expect_completion "orbix-cli serve --transceiver " serial usb
expect_completion "orbix-cli serve --" --port --transceiver --profile --server --user --logon-file --allow --tls --pin \
    --insecure --once
# Every option orbix-cli --help names is offered by one of its commands.
offered=$( (
    completions_for "orbix-cli download x.bin --"
    completions_for "orbix-cli invalidate --"
    completions_for "orbix-cli modems --"
    completions_for "orbix-cli download-system DIR --"
    completions_for "orbix-cli serve --"
    completions_for "orbix-cli --"
) | sort -u)
for option in $(sed 's/orbix-sim --[a-z-]*//g' <<<"$help_cli" | grep -o -- '--[a-z][a-z-]*' | sort -u); do
    grep -qx -- "$option" <<<"$offered" || fail "orbix-cli --help names $option, which completion does not offer"
done

# --- lintian -----------------------------------------------------------------------------
# Warnings that are kept, each with its reason; any other warning or error fails.
declare -A kept=(
    [copyright-without-copyright-notice]="the years of Arvent's copyright are not known to this build; the file names the holder"
)
lintian --allow-root --no-tag-display-limit "$deb" >"$work/lintian" 2>&1
while read -r severity _ tag rest; do
    case $severity in
    E:) fail "lintian error: $tag $rest" ;;
    W:)
        if [ -n "${kept[$tag]:-}" ]; then
            echo "lintian warning kept: $tag $rest (${kept[$tag]})"
        else
            fail "lintian warning: $tag $rest"
        fi
        ;;
    esac
done <"$work/lintian"

if [ $failures -gt 0 ]; then
    echo "$failures finding(s) in $(basename "$deb")" >&2
    exit 1
fi
echo "$(basename "$deb"): files, programs, manual pages, desktop entry, udev rule, completion and lintian checked"
