"""Host-side tooling that builds and drives the QEMU test server."""
