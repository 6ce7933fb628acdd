"""One boot of the test server: QEMU, its BMC and the channels to the guest."""

import subprocess
import sys
from pathlib import Path

from .channel import GuestSession, Listener
from .procs import Supervisor, wait_for
from .qmp import QmpClient
from .usbdisk import UsbDisks, spoil, unplug_stick

# The end-to-end suites' image builder and web server.
sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "e2e"))
import image_servers  # noqa: E402

# QEMU connects its chardevs at start, long before the guest boots.
CONNECT_TIMEOUT_S = 20.0
POWEROFF_TIMEOUT_S = 15.0
DEFAULT_MEMORY_MB = 256


def qemu_command(kernel, initrd, workdir: Path, bmc_args, memory_mb, append) -> list:
    """QEMU's argument vector for the test server under TCG, without network."""
    for path in (kernel, initrd, workdir):
        if "," in str(path):
            # QEMU's option syntax splits at commas.
            raise ValueError(f"path must not contain a comma: {path}")
    return [
        "qemu-system-x86_64",
        "-machine", "q35",
        "-accel", "tcg",
        "-m", str(memory_mb),
        "-smp", "1",
        "-nographic",
        "-monitor", "none",
        "-no-reboot",
        "-nic", "none",
        "-kernel", str(kernel),
        "-initrd", str(initrd),
        "-append", append,
        *bmc_args,
        "-device", "qemu-xhci,id=xhci",
        "-device", "virtio-serial-pci,id=vser",
        "-chardev", f"socket,id=agent,path={workdir / 'agent.sock'}",
        "-device", "virtserialport,bus=vser.0,chardev=agent,name=zv.agent",
        "-chardev", f"socket,id=hostcall,path={workdir / 'hostcall.sock'}",
        "-device", "virtserialport,bus=vser.0,chardev=hostcall,name=zv.hostcall",
        # One QMP socket for the runner, one for the BMC's virtual media.
        "-qmp", f"unix:{workdir / 'qmp-runner.sock'},server=on,wait=off",
        "-qmp", f"unix:{workdir / 'qmp-bmc.sock'},server=on,wait=off",
    ]  # fmt: skip


def kernel_command_line(usb_delay=None) -> str:
    """The guest kernel's command line."""
    words = ["console=ttyS0", "panic=-1", "loglevel=4"]
    if usb_delay is not None:
        words.append(f"zv.usb_delay={int(usb_delay)}")
    return " ".join(words)


class TestServer:
    """The booted guest with its BMC; stops everything it started."""

    def __init__(self, image, bmc, workdir: Path, memory_mb=DEFAULT_MEMORY_MB,
                 usb_delay=None, log=print):
        self.image = image
        self.bmc = bmc
        self.workdir = Path(workdir)
        self.memory_mb = memory_mb
        self.usb_delay = usb_delay
        self.console_log = self.workdir / "console.log"
        self._log = log
        self._supervisor = Supervisor(log)
        self._listeners = []
        self._qemu = None
        self.qmp = None
        self.disks = None
        self.session = None
        # Relative scenario paths in host calls are taken from here.
        self.case_dir = Path.cwd()
        self._web = None

    def __enter__(self):
        return self

    def __exit__(self, exc_type, *_exc):
        self.stop(graceful=exc_type is None)

    def boot(self, timeout: float) -> float:
        """Starts the BMC and QEMU and waits for the guest's agent.

        Returns the guest's uptime when its agent reported ready.
        """
        self.bmc.start(self._supervisor, self.workdir, self.workdir / "qmp-bmc.sock")
        agent = Listener(self.workdir / "agent.sock")
        hostcall = Listener(self.workdir / "hostcall.sock")
        self._listeners = [agent, hostcall]
        argv = qemu_command(
            self.image.kernel, self.image.initrd, self.workdir, self.bmc.qemu_args(),
            self.memory_mb, kernel_command_line(self.usb_delay),
        )
        with open(self.console_log, "wb") as console:
            self._qemu = self._supervisor.start(
                "qemu", argv, stdout=console, stderr=subprocess.STDOUT
            )
        agent_line = agent.accept(CONNECT_TIMEOUT_S)
        hostcall_line = hostcall.accept(CONNECT_TIMEOUT_S)
        qmp_path = self.workdir / "qmp-runner.sock"
        wait_for(lambda: qmp_path.exists(), CONNECT_TIMEOUT_S, what="QEMU's QMP socket")
        self.qmp = QmpClient(qmp_path)
        self.disks = UsbDisks(self.qmp, self.workdir)
        self.session = GuestSession(agent_line, hostcall_line, self.handle_call)
        return self.session.wait_ready(timeout)

    def run_case(self, name, script: bytes, timeout: float):
        """Runs one case script in the guest; returns its CaseResult."""
        return self.session.run_case(name, script, timeout)

    def handle_call(self, words):
        """Serves a case's request to the host: (ok, text)."""
        verb, args = (words[0], words[1:]) if words else ("", [])
        if verb == "plug-usb" and 1 <= len(args) <= 3:
            size = int(args[1]) if len(args) > 1 else 64
            layout = args[2] if len(args) > 2 else "fat"
            self.disks.plug(args[0], size, layout)
            return True, f"plugged {args[0]} ({size} MiB, {layout})"
        if verb == "unplug-usb" and len(args) == 1:
            self.disks.unplug(args[0])
            return True, f"unplugged {args[0]}"
        if verb == "bmc-restart" and len(args) <= 1 and hasattr(self.bmc, "restart"):
            scenario = self.case_dir / args[0] if args else None
            if scenario is not None and not scenario.is_file():
                return False, f"no scenario {scenario}"
            self.bmc.restart(scenario)
            return True, f"BMC restarted ({scenario.name if scenario else 'boot scenario'})"
        if verb == "bmc-restart-with" and args and hasattr(self.bmc, "restart"):
            # The boot's scenario with one more line: later lines override.
            scenario = self.workdir / "scenario-with.txt"
            boot = self.bmc.boot_scenario()
            scenario.write_text((boot.read_text() if boot else "") + " ".join(args) + "\n")
            self.bmc.restart(scenario)
            return True, f"BMC restarted with: {' '.join(args)}"
        if verb == "spoil-bmc-usb" and len(args) == 1 and hasattr(self.bmc, "disk_image"):
            count = spoil(self.bmc.disk_image(), args[0].encode())
            return count > 0, f"spoiled {count} copies of {args[0]} on the BMC's stick"
        if verb == "unplug-bmc-usb" and not args and hasattr(self.bmc, "STICK_IDS"):
            # As a BMC that drops its stick while the host still uses it.
            unplug_stick(self.qmp, *self.bmc.STICK_IDS)
            return True, "pulled the BMC's stick out"
        if verb == "serve-image" and len(args) == 2:
            return True, self.serve_image(*args)
        return False, ("usage: plug-usb NAME [SIZE_MB [fat|part|blank]] | unplug-usb NAME"
                       " | bmc-restart [SCENARIO] | bmc-restart-with SCENARIO-LINE (simulated BMC"
                       " only) | serve-image NAME VERSION"
                       " | spoil-bmc-usb TEXT | unplug-bmc-usb (simulated BMC only)")

    def serve_image(self, name, version):
        """Publishes a BMC image of that version on a loopback web server, for
        the BMC to fetch in a remote update; returns its URI."""
        root = self.workdir / "www"
        root.mkdir(exist_ok=True)
        name = Path(name).name
        (root / name).write_bytes(image_servers.bmc_image(version))
        if self._web is None:
            self._web = image_servers.HttpServer(str(root), "127.0.0.1").start()
        return self._web.url(name)

    def qemu_running(self) -> bool:
        """True while QEMU runs."""
        return self._qemu is not None and self._qemu.poll() is None

    def stop(self, graceful=True):
        """Stops every process; first lets an idle guest power off if asked to.

        Not graceful after a failure or a signal: the guest may be busy with a
        case and would not read the request.
        """
        try:
            if graceful and self.session is not None and self.qemu_running():
                self.session.poweroff()
                self._qemu.wait(timeout=POWEROFF_TIMEOUT_S)
        except (OSError, subprocess.TimeoutExpired):
            self._log(f"guest did not power off within {POWEROFF_TIMEOUT_S:.0f} s")
        finally:
            if self.qmp is not None:
                self.qmp.close()
            self._supervisor.stop_all()
            if self._web is not None:
                self._web.stop()
                self._web = None
            for listener in self._listeners:
                listener.close()
            self._listeners = []

    def console_tail(self, lines=40) -> str:
        """The end of the guest's serial console."""
        try:
            text = self.console_log.read_bytes().decode("utf-8", errors="replace")
        except OSError:
            return ""
        return "\n".join(text.splitlines()[-lines:])

