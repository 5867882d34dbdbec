#!/usr/bin/env bash
# Builds the Debian packages, installs them, and checks that they work as
# installed: lpinfo lists the three printer descriptions, a queue made with
# lpadmin prints the bundled label set through the packaged filter, the
# printer application's unit is valid and its command starts the server, and
# removing the packages leaves no file of theirs behind. Uses a private CUPS
# scheduler on a free port of 127.0.0.1 (the machine's own is not touched)
# and leaves nothing installed. Needs root (or sudo); refuses to run when
# the packages are already installed, as it would remove them.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

PACKAGES=(printer-driver-kyvzpl kyvzplapp kyvzpl-tools)
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
APT=(apt-get -y -q --no-install-recommends -o DPkg::Lock::Timeout=600)

fail() {
  echo "check-packages: $*" >&2
  exit 1
}
installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'
}
# Ours that dpkg still knows, installed or with configuration left.
present() {
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -qv 'not-installed' && echo "$p"
  done
  return 0
}

# One check at a time on a machine: they install the same packages.
lock_dir=/run/lock
[ -d "$lock_dir" ] && [ -w "$lock_dir" ] || lock_dir=/tmp
exec 9>"$lock_dir/kyvzpl-check-packages.lock"
flock -w 1800 9 || fail "another package check holds the lock"
already=$(present)
[ -z "$already" ] || fail "$(echo $already) already on this machine; remove them first (the check would remove them)"

# The scheduler, its clients and python3 come with the main build's list;
# the unit check needs systemd-analyze.
scripts/install-deps.sh
if ! command -v systemd-analyze >/dev/null; then
  $SUDO apt-get -q -o DPkg::Lock::Timeout=600 update
  $SUDO "${APT[@]}" install systemd </dev/null
fi

work=$(mktemp -d /tmp/kyvzpl-check.XXXXXX)
# The spooler's user must reach the job files and the printed output.
chmod 0755 "$work"
cupsd_pid=""
app_pid=""
cleanup() {
  set +e
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null && wait "$app_pid" 2>/dev/null
  [ -n "$cupsd_pid" ] && kill "$cupsd_pid" 2>/dev/null && wait "$cupsd_pid" 2>/dev/null
  local ours
  ours=$(present)
  [ -n "$ours" ] && $SUDO dpkg --purge $ours </dev/null >/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

echo "== building the packages"
scripts/build-packages.sh "$work/debs" >"$work/build.log" 2>&1 ||
  { tail -60 "$work/build.log" >&2; fail "the packages do not build"; }
grep '^[EWIP]: ' "$work/build.log" || true  # lintian's findings

# After the build, which installs mandoc with the packaging tools.
echo "== manual pages"
for page in man/*.[1-8]; do
  mandoc -Tlint -W warning "$page" || fail "$page does not render cleanly"
done

debs=()
for p in "${PACKAGES[@]}"; do
  debs+=("$work/debs/${p}_"*"_$(dpkg --print-architecture).deb")
done

echo "== installing"
dpkg-query -W -f='${Package}\n' | sort >"$work/before.txt"
$SUDO "${APT[@]}" install "${debs[@]}" </dev/null >/dev/null 2>"$work/apt.err" ||
  { cat "$work/apt.err" >&2; fail "the packages do not install"; }
for p in "${PACKAGES[@]}"; do installed "$p" || fail "$p is not installed"; done

echo "== printing the label set through a private CUPS scheduler"
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cups="$work/cups"
mkdir -p "$cups"/{conf,spool/tmp,cache,state,log,out}
chmod -R 0755 "$cups"
cat >"$cups/conf/cupsd.conf" <<CONF
Listen 127.0.0.1:$port
LogLevel debug
Browsing No
WebInterface No
DefaultPolicy open
<Location />
  Order allow,deny
  Allow 127.0.0.1
</Location>
<Policy open>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
CONF
# The machine's filters and printer descriptions, so that the packaged ones
# are used; everything the scheduler writes stays in the private tree.
cat >"$cups/conf/cups-files.conf" <<CONF
ServerRoot $cups/conf
ServerBin $(cups-config --serverbin)
DataDir $(cups-config --datadir)
RequestRoot $cups/spool
TempDir $cups/spool/tmp
CacheDir $cups/cache
StateDir $cups/state
AccessLog $cups/log/access_log
ErrorLog $cups/log/error_log
PageLog $cups/log/page_log
Printcap $cups/state/printcap
SystemGroup root
FileDevice Yes
CONF
/usr/sbin/cupsd -f -c "$cups/conf/cupsd.conf" -s "$cups/conf/cups-files.conf" </dev/null >"$cups/log/cupsd.out" 2>&1 &
cupsd_pid=$!
server=(-h "127.0.0.1:$port")
for _ in $(seq 150); do
  lpstat "${server[@]}" -r >/dev/null 2>&1 && break
  kill -0 "$cupsd_pid" 2>/dev/null || { cat "$cups/log/cupsd.out" >&2; fail "cupsd did not start"; }
  sleep 0.2
done
lpstat "${server[@]}" -r >/dev/null 2>&1 || fail "cupsd does not answer on port $port"

lpinfo "${server[@]}" -m >"$work/models.txt"
for dpi in 203 300 600; do
  grep -q "^lsb/usr/kyvzpl/kyvz$dpi.ppd KYV ZPL Label Printer ${dpi}dpi\$" "$work/models.txt" ||
    { cat "$work/models.txt" >&2; fail "lpinfo -m does not list the $dpi dpi printer description"; }
done

zpl="$cups/out/labels.zpl"
lpadmin "${server[@]}" -p labels -E -v "file://$zpl" -m lsb/usr/kyvzpl/kyvz203.ppd 2>/dev/null
lp "${server[@]}" -d labels samples/label-set.pdf >"$work/lp.txt"
job=$(sed -n 's/^request id is labels-\([0-9]*\).*/\1/p' "$work/lp.txt")
[ -n "$job" ] || fail "lp gave no job id: $(cat "$work/lp.txt")"
for _ in $(seq 600); do
  lpstat "${server[@]}" -W completed -o labels 2>/dev/null | grep -q "^labels-$job " && break
  sleep 0.2
done
lpstat "${server[@]}" -W completed -o labels | grep -q "^labels-$job " ||
  { tail -50 "$cups/log/error_log" >&2; fail "the job did not complete"; }
grep -q "Started filter $(cups-config --serverbin)/filter/rastertokyvcp" "$cups/log/error_log" ||
  fail "the packaged filter did not run"
if grep -q "\[Job $job\] .*\(ERROR\|stopped with status\)" "$cups/log/error_log"; then
  grep "\[Job $job\]" "$cups/log/error_log" | grep "ERROR\|status" >&2
  fail "the job reported an error"
fi

# The packaged tools: the preview reads what the packaged filter wrote, and
# mklabel writes the bundled label set byte for byte.
zplpreview -o "$work/preview/" "$zpl" >"$work/preview.txt" || fail "zplpreview cannot read the job's ZPL"
[ "$(wc -l <"$work/preview.txt")" -eq 3 ] || { cat "$work/preview.txt" >&2; fail "the label set did not print three labels"; }
cupsfilter -p /usr/share/ppd/kyvzpl/kyvz300.ppd -m printer/labels -e samples/label-set.pdf \
  >"$work/cupsfilter.zpl" 2>"$work/cupsfilter.log" || { tail -20 "$work/cupsfilter.log" >&2; fail "cupsfilter failed"; }
[ "$(zplpreview -o "$work/preview300/" "$work/cupsfilter.zpl" | wc -l)" -eq 3 ] ||
  fail "cupsfilter with the 300 dpi description did not make three labels"
mklabel "$work/label-set.pdf"
cmp -s "$work/label-set.pdf" samples/label-set.pdf || fail "mklabel does not write the bundled label set"
kill "$cupsd_pid"
wait "$cupsd_pid" 2>/dev/null || true
cupsd_pid=""

echo "== the printer application's service"
unit=/lib/systemd/system/kyvzplapp.service
[ -f "$unit" ] || fail "$unit is missing"
systemd-analyze verify "$unit" 2>"$work/verify.txt" || { cat "$work/verify.txt" >&2; fail "the unit does not verify"; }
[ ! -s "$work/verify.txt" ] || { cat "$work/verify.txt" >&2; fail "systemd-analyze warns about the unit"; }
if [ -d /run/systemd/system ]; then
  systemctl is-enabled --quiet kyvzplapp || fail "the service is not enabled"
  systemctl is-active --quiet kyvzplapp || fail "the service is not running"
else
  # No service manager (a container, a CI machine): run the unit's command
  # as it would, until the server answers its own client, and stop it as it
  # would. Its client socket goes into the check's folder rather than /run.
  export SNAP_COMMON="$work/app"
  mkdir -p "$SNAP_COMMON"
  read -r -a command <<<"$(sed -n 's/^ExecStart=//p' "$unit")"
  "${command[@]}" </dev/null >"$work/app.out" 2>&1 &
  app_pid=$!
  # Only once the server listens: a client command sent earlier would start
  # a server of its own, and the signal below would find this one still
  # starting, before it handles SIGTERM.
  for _ in $(seq 100); do
    [ -S "$SNAP_COMMON/kyvzplapp.sock" ] && break
    kill -0 "$app_pid" 2>/dev/null || { cat "$work/app.out" >&2; fail "the unit's command exited"; }
    sleep 0.2
  done
  [ -S "$SNAP_COMMON/kyvzplapp.sock" ] || { cat "$work/app.out" >&2; fail "the server does not listen"; }
  kyvzplapp status >"$work/status.txt" 2>&1 || { cat "$work/status.txt" "$work/app.out" >&2; fail "the server does not answer"; }
  kyvzplapp drivers | grep -q '^kyvzpl_203 ' || fail "the server offers no label driver"
  [ -d /var/spool/kyvzplapp ] && [ -d /var/lib/kyvzplapp ] || fail "the server has no state or spool folder"
  kill -TERM "$app_pid"
  for _ in $(seq 50); do
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.2
  done
  kill -0 "$app_pid" 2>/dev/null && fail "the server does not stop on SIGTERM"
  wait "$app_pid" || fail "the server exited with status $? on SIGTERM"
  app_pid=""
  unset SNAP_COMMON
fi

echo "== removing"
for p in "${PACKAGES[@]}"; do
  dpkg-query -L "$p" >>"$work/files.txt"
  dpkg-query -W -f='${Conffiles}\n' "$p" | awk 'NF { print $1 }' >>"$work/conffiles.txt"
done
$SUDO "${APT[@]}" remove "${PACKAGES[@]}" </dev/null >/dev/null
left=()
while read -r f; do
  # Folders are shared with other packages (and /lib may be a link to one).
  [ -d "$f" ] && continue
  [ -e "$f" ] || [ -L "$f" ] || continue
  grep -qxF "$f" "$work/conffiles.txt" || left+=("$f")
done <"$work/files.txt"
[ ${#left[@]} -eq 0 ] || fail "apt remove left: ${left[*]}"
for d in /usr/share/ppd/kyvzpl /usr/share/doc/printer-driver-kyvzpl /usr/share/doc/kyvzplapp /usr/share/doc/kyvzpl-tools; do
  [ ! -e "$d" ] || fail "apt remove left $d"
done
# The server's printers and jobs, and the service's enabling, stay until the
# packages are purged. apt no longer knows packages removed from a local
# file, so dpkg purges them.
$SUDO dpkg --purge $(present) </dev/null >/dev/null
for d in /var/lib/kyvzplapp /var/spool/kyvzplapp /etc/systemd/system/multi-user.target.wants/kyvzplapp.service; do
  [ ! -e "$d" ] || fail "purging left $d"
done
dpkg-query -W -f='${Package}\n' | sort >"$work/after.txt"
extra=$(comm -13 "$work/before.txt" "$work/after.txt")
if [ -n "$extra" ]; then
  # What the packages pulled in goes with them.
  $SUDO "${APT[@]}" purge $extra </dev/null >/dev/null
  fail "installing the packages also installed: $extra"
fi
echo "check-packages: all packages built, installed, printed and removed cleanly"
