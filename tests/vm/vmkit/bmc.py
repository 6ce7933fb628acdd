"""The BMC that the guest's KCS interface talks to.

"simbmc": the project's simulated BMC (simbmc/simbmc.py, ipmi_sim with the
project's module), which also hot-plugs the virtual USB disk over QMP.
"ipmi_sim": plain ipmi_sim with a minimal BMC, for proving the transport.
"qemu": QEMU's built-in BMC, for when ipmi_sim is not at hand.
Both external kinds speak the VM codec over TCP on 127.0.0.1, to which
QEMU's ipmi-bmc-extern connects.
"""

import importlib
import sys
from pathlib import Path

from .procs import Supervisor, free_tcp_port, tcp_accepted, tcp_listening, wait_for

REPO_DIR = Path(__file__).resolve().parents[3]
SIMBMC_LAUNCHER = REPO_DIR / "simbmc" / "simbmc.py"
# QEMU retries a lost BMC connection after this many seconds; short, so that
# a BMC restarted between cases is back soon.
RECONNECT_S = 1
# How long QEMU may take to find a restarted BMC.
RECONNECT_TIMEOUT_S = 10.0
# IPMB address of the BMC on the system interface.
BMC_IPMB = "0x20"
START_TIMEOUT_S = 15.0

# A minimal BMC for plain ipmi_sim: Get Device ID values (device id 0,
# revision 0x23, firmware 9.08, IPMI 2.0 support bits, a manufacturer and
# product id), no SDRs.
_IPMI_SIM_EMU = f"""mc_setbmc {BMC_IPMB}
mc_add {BMC_IPMB} 0 no-device-sdrs 0x23 9 8 0x9f 0x1291 0xf02
mc_enable {BMC_IPMB}
"""


class QemuBuiltinBmc:
    """QEMU's own simulated BMC inside the QEMU process."""

    kind = "qemu"

    def start(self, supervisor: Supervisor, workdir: Path, qmp_path: Path):
        """Nothing to start: the BMC lives inside QEMU."""

    def qemu_args(self) -> list:
        """QEMU options that attach the BMC to a KCS interface."""
        return ["-device", "ipmi-bmc-sim,id=bmc0", "-device", "isa-ipmi-kcs,bmc=bmc0"]


class ExternalBmc:
    """A BMC in a process of its own, reached by QEMU over TCP."""

    kind = None

    def __init__(self):
        self.port = None
        self.process = None

    def qemu_args(self) -> list:
        """QEMU options that connect a KCS interface to the BMC's port."""
        return [
            "-chardev",
            f"socket,id=ipmi0,host=127.0.0.1,port={self.port},reconnect={RECONNECT_S}",
            "-device",
            "ipmi-bmc-extern,chardev=ipmi0,id=bmc0",
            "-device",
            "isa-ipmi-kcs,bmc=bmc0",
        ]

    def _wait_listening(self):
        def ready():
            if self.process.poll() is not None:
                raise RuntimeError(f"{self.kind} ended at start ({self.process.returncode})")
            return tcp_listening(self.port)

        wait_for(ready, START_TIMEOUT_S, what=f"{self.kind} to listen on port {self.port}")


class IpmiSimBmc(ExternalBmc):
    """Plain ipmi_sim answering standard IPMI requests."""

    kind = "ipmi_sim"

    def start(self, supervisor: Supervisor, workdir: Path, qmp_path: Path):
        """Writes a fresh configuration and starts ipmi_sim on a free port."""
        directory = Path(workdir) / "ipmi_sim"
        state = directory / "state"
        state.mkdir(parents=True)
        self.port = free_tcp_port()
        config = directory / "lan.conf"
        config.write_text(
            'name "zvtest"\n'
            f"set_working_mc {BMC_IPMB}\n"
            f"  serial kcs 127.0.0.1 {self.port} codec VM ipmb {BMC_IPMB}\n"
        )
        emu = directory / "bmc.emu"
        emu.write_text(_IPMI_SIM_EMU)
        log = open(directory / "ipmi_sim.log", "wb")
        self.process = supervisor.start(
            "ipmi_sim",
            # -n: no console on stdin and stdout, which are not a terminal.
            ["ipmi_sim", "-c", str(config), "-f", str(emu), "-s", str(state), "-n"],
            stdout=log,
            stderr=log,
        )
        log.close()
        self._wait_listening()


def _simbmc_launcher():
    """The project's launcher module, loaded from its file."""
    launcher_dir = str(Path(SIMBMC_LAUNCHER).parent)
    if launcher_dir not in sys.path:
        sys.path.insert(0, launcher_dir)
    return importlib.import_module(Path(SIMBMC_LAUNCHER).stem)


class SimulatedBmc(ExternalBmc):
    """The project's simulated BMC, with virtual media over QMP."""

    kind = "simbmc"

    def __init__(self, scenario=None, module=None, usb_bus="xhci.0"):
        super().__init__()
        self._launcher = _simbmc_launcher()
        self._scenario = scenario
        self._module = module or self._launcher.find_module()
        self._usb_bus = usb_bus
        self._bmc = None
        self._supervisor = None
        self._workdir = None
        self._qmp_path = None

    def start(self, supervisor: Supervisor, workdir: Path, qmp_path: Path):
        """Starts ipmi_sim with the module, on a free port, given QEMU's QMP."""
        self._supervisor = supervisor
        self._workdir = Path(workdir)
        self._qmp_path = qmp_path
        self._launch(self._scenario, port=0)

    def _launch(self, scenario, port):
        self._starts = getattr(self, "_starts", 0) + 1
        self._bmc = self._launcher.SimBmc(
            kcs_port=port,
            scenario=scenario,
            qmp_socket=str(self._qmp_path),
            usb_bus=self._usb_bus,
            module=self._module,
            # Inside the runner's work directory, so that it is kept or
            # removed with the rest.
            workdir=str(self._workdir / f"simbmc-{self._starts}"),
        )
        self._supervisor.on_stop("simbmc", self._bmc.stop)
        self._bmc.start()
        self.port = self._bmc.kcs_port

    def restart(self, scenario=None):
        """A fresh simulator on the same port, with another scenario or the
        boot's; returns once QEMU has connected to it again."""
        self._bmc.stop()
        self._launch(scenario or self._scenario, port=self.port)
        wait_for(lambda: tcp_accepted(self.port), RECONNECT_TIMEOUT_S,
                 what="QEMU to reconnect to the restarted BMC")

    def boot_scenario(self):
        """The scenario file the simulator was booted with, or None."""
        return Path(self._scenario) if self._scenario else None

    def log_tail(self) -> str:
        """The simulator's last lines, for a failure report."""
        return self._bmc.log_tail() if self._bmc else ""

    def disk_image(self) -> Path:
        """The image behind the stick the simulator attaches at phase one."""
        return Path(self._bmc.workdir) / "vmedia0.img"

    # The block node and device names the simulator gives its (first) stick.
    STICK_IDS = ("simbmc-disk0", "simbmc-usb0")


def make_bmc(kind: str, scenario=None, module=None, log=print):
    """The BMC of the given kind; "auto" prefers the project's simulator."""
    if scenario is not None and kind not in ("auto", "simbmc"):
        raise ValueError("a scenario needs the simulated BMC (--bmc simbmc)")
    if kind == "auto":
        kind = "ipmi_sim"
        if SIMBMC_LAUNCHER.exists():
            try:
                return SimulatedBmc(scenario, module)
            except Exception as error:  # e.g. its module is not built
                if scenario is not None:
                    raise
                log(f"simulated BMC not usable ({error}); using plain ipmi_sim")
    if kind == "simbmc":
        return SimulatedBmc(scenario, module)
    if kind == "qemu":
        return QemuBuiltinBmc()
    if kind == "ipmi_sim":
        return IpmiSimBmc()
    raise ValueError(f"unknown BMC kind {kind}")
