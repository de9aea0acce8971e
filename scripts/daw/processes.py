"""Running the tools the acceptance suites drive: each command in its own
process group, stopped by its id when it outlives its time."""

import os
import signal
import subprocess


class CheckFailed(Exception):
    pass


def run(cmd, env, timeout=120, cwd=None):
    """Runs a command and returns (exit code, combined output). A command still
    running after `timeout` seconds has its process group killed and raises
    CheckFailed."""
    proc = subprocess.Popen(cmd, env=env, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            start_new_session=True, text=True, errors="replace")
    try:
        out, _ = proc.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        out, _ = proc.communicate()
        raise CheckFailed(f"{cmd[0]} (pid {proc.pid}) did not finish in {timeout} s:\n{out}")
    return proc.returncode, out
