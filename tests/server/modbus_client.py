#!/usr/bin/python3
"""A Modbus client for the sharing server's tests: pymodbus over TCP speaking RTU frames, unit 1,
one connection per request as the workstations make them. Reads holding registers and prints
"registers V1 V2 ..." (decimal), or writes one register and prints "written ADDRESS VALUE".
Exit code 1 with the reason on stderr when a request fails."""

import argparse
import sys

from pymodbus.client import ModbusTcpClient
from pymodbus.framer.rtu_framer import ModbusRtuFramer


def client(port):
    c = ModbusTcpClient("127.0.0.1", port=port, framer=ModbusRtuFramer, timeout=5, retries=0)
    if not c.connect():
        sys.exit(f"cannot connect to 127.0.0.1:{port}")
    return c


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--read", nargs=2, type=int, metavar=("ADDRESS", "COUNT"))
    parser.add_argument("--write", nargs=2, type=lambda v: int(v, 0), metavar=("ADDRESS", "VALUE"))
    args = parser.parse_args()
    if args.read:
        c = client(args.port)
        result = c.read_holding_registers(args.read[0], args.read[1], slave=1)
        c.close()
        if result.isError():
            sys.exit(f"read failed: {result}")
        print("registers " + " ".join(str(v) for v in result.registers), flush=True)
    if args.write:
        c = client(args.port)
        result = c.write_register(args.write[0], args.write[1], slave=1)
        c.close()
        if result.isError():
            sys.exit(f"write failed: {result}")
        print(f"written {result.address} {result.value}", flush=True)


if __name__ == "__main__":
    main()
