# A case can give the simulated BMC another scenario mid-boot: the BMC is
# restarted on the same port, QEMU reconnects, and the guest's KCS driver
# keeps working with the new BMC; without a scenario the boot's comes back.
# Needs the simulated BMC.
set -eu
. /usr/lib/zv/case-lib.sh

# Get Device ID's firmware revision bytes (2 and 3 of the response).
firmware() {
	ipmi 06 01 | cut -d' ' -f3-4
}

# A fresh BMC: earlier cases may have flashed or reset this one.
zv-host bmc-restart
base=$(firmware)
[ "$base" != "81 41" ] || fail "the boot scenario already runs firmware 1.41"
zv-host bmc-restart fw141.scenario
[ "$(firmware)" = "81 41" ] || fail "firmware $(firmware) under fw141.scenario, expected 81 41"
zv-host bmc-restart
[ "$(firmware)" = "$base" ] || fail "firmware $(firmware) back under the boot scenario, expected $base"
echo "BMC restarts: ok (firmware $base, 81 41, $base)"
