#!/usr/bin/python3
"""Checks an SCPI server with a real SCPI client: pyvisa over its pure-Python
backend (pyvisa-py), as a raw TCP socket instrument with LF termination.

Usage: pyvisa_client_test.py --frequency HZ -- SERVER-COMMAND [ARGS...]

The server command is started with "--listen 127.0.0.1:0" added; its first line
on stdout must be "listening on 127.0.0.1:PORT". The server must simulate a
signal of HZ. At the end it gets SIGTERM and must exit with 0.

Run it with /usr/bin/python3: Debian's pyvisa packages live there.
"""
import argparse
import re
import signal
import subprocess
import sys

import pyvisa

NR3 = re.compile(r"^[+-]\d\.\d{14}E[+-]\d{2,3}$")
GATES = [0.001, 0.01, 0.1, 0.5, 1.0]


class Failure(Exception):
    pass


def check(condition, what):
    if not condition:
        raise Failure(what)
    print(f"ok: {what}")


def auto_gate(hz):
    """The gate the Auto rule ends on: the first whose count reaches 1000."""
    for gate in GATES:
        if int(hz * gate) >= 1000:
            return gate
    return GATES[-1]


def number(text):
    check(NR3.match(text) is not None, f"{text!r} is an NR3 number")
    return float(text)


def within_one_count(value, hz, gate):
    return abs(value - hz) <= 1.0 / gate + 1e-6


def start_server(command):
    server = subprocess.Popen(command + ["--listen", "127.0.0.1:0"], stdout=subprocess.PIPE,
                              text=True)
    line = server.stdout.readline().strip()
    match = re.fullmatch(r"listening on 127\.0\.0\.1:(\d+)", line)
    if not match:
        server.kill()
        raise Failure(f"server said {line!r} instead of its address")
    return server, int(match.group(1))


def open_instrument(manager, port):
    inst = manager.open_resource(f"TCPIP0::127.0.0.1::{port}::SOCKET")
    inst.read_termination = "\n"
    inst.write_termination = "\n"
    inst.timeout = 20000  # ms; a 1 s gate answers well within it
    return inst


def run_checks(manager, port, hz):
    inst = open_instrument(manager, port)
    inst.write("*RST;*CLS")

    fields = inst.query("*IDN?").split(",")
    check(len(fields) == 4 and fields[0] == "Tarvo" and fields[1] == "Tarvo-IC-II"
          and fields[2] != "" and fields[3] != "", f"*IDN? names the instrument: {fields}")

    gate = auto_gate(hz)
    value = number(inst.query("MEAS:FREQ?"))
    check(within_one_count(value, hz, gate), f"MEAS:FREQ? {value} within one count of {hz}")

    inst.write("CONF:FREQ")
    inst.write("SENS:FREQ:GATE:TIME 1")
    value = number(inst.query("READ?"))
    check(value == hz, f"1 s gate: READ? {value} is {hz} at full resolution")

    inst.write("SENS:FREQ:GATE:TIME 0.01")
    value = number(inst.query("READ?"))
    check(within_one_count(value, hz, 0.01), f"10 ms gate: READ? {value} within one count")
    check(abs(value * 0.01 - round(value * 0.01)) < 1e-6, "10 ms gate: a whole count per 100 Hz")

    inst.write("SAMP:COUN 5")
    values = [number(v) for v in inst.query("READ?").split(",")]
    check(len(values) == 5, f"SAMP:COUN 5: READ? gives five values")
    check(all(within_one_count(v, hz, 0.01) for v in values), "SAMP:COUN 5: every value right")

    inst.write("FOO:BAR")
    error = inst.query("SYST:ERR?")
    check(error.startswith("-113,"), f"an unknown header queues -113: {error}")
    check(inst.query("SYST:ERR?") == '0,"No error"', "then the queue is empty")

    # Two clients at once: while the first one's 1 s reading runs, the second
    # one asks; both are answered, each with its own answer.
    other = open_instrument(manager, port)
    inst.write("*RST;:SENS:FREQ:GATE:TIME 1;:READ?")
    identity = other.query("*IDN?")
    value = number(inst.read())
    check(identity.startswith("Tarvo,Tarvo-IC-II,"), "second client: *IDN? answered")
    check(value == hz, "first client: its 1 s reading, not the other's answer")
    other.write("FOO")
    check(inst.query("SYST:ERR?") == '0,"No error"', "first client: no error of the second's")
    check(other.query("SYST:ERR?").startswith("-113,"), "second client: its own error")
    other.close()
    inst.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--frequency", type=float, required=True)
    parser.add_argument("command", nargs="+")
    args = parser.parse_args()

    server, port = start_server(args.command)
    manager = pyvisa.ResourceManager("@py")
    try:
        run_checks(manager, port, args.frequency)
    except (Failure, pyvisa.Error) as failure:
        print(f"FAILED: {failure}")
        server.kill()
        server.wait()
        return 1
    finally:
        manager.close()
    server.send_signal(signal.SIGTERM)
    try:
        code = server.wait(timeout=20)
    except subprocess.TimeoutExpired:
        server.kill()
        print("FAILED: server still running 20 s after SIGTERM")
        return 1
    if code != 0:
        print(f"FAILED: server exited with {code} after SIGTERM")
        return 1
    print("ok: server exited with 0 after SIGTERM")
    return 0


if __name__ == "__main__":
    sys.exit(main())
