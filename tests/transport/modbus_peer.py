#!/usr/bin/python3
"""A Modbus peer for the transport tests: pymodbus as a TCP server speaking RTU frames, unit 1,
holding registers given on the command line (zero-based addresses). Prints "listening on PORT"
when ready and "write ADDRESS VALUE" for every register written. Ends on SIGTERM, or by itself
after --lifetime seconds so that a test that dies cannot leave it running."""

import argparse
import asyncio
import signal
import sys

from pymodbus.datastore import ModbusSequentialDataBlock, ModbusServerContext, ModbusSlaveContext
from pymodbus.framer.rtu_framer import ModbusRtuFramer
from pymodbus.server.async_io import ModbusTcpServer


class ReportingBlock(ModbusSequentialDataBlock):
    def __init__(self, *args, reporting=False, **kwargs):
        super().__init__(*args, **kwargs)
        self.reporting = reporting

    def setValues(self, address, values):  # noqa: N802 (pymodbus API)
        super().setValues(address, values)
        if self.reporting:
            if not isinstance(values, list):
                values = [values]
            for i, value in enumerate(values):
                print(f"write {address + i} {value}", flush=True)


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--registers", default="", help="comma-separated register values from address 0")
    parser.add_argument("--lifetime", type=float, default=120.0)
    args = parser.parse_args()
    values = [int(v, 0) for v in args.registers.split(",") if v.strip()]
    values += [0] * (64 - len(values))

    block = ReportingBlock(0, values)
    store = ModbusSlaveContext(hr=block, zero_mode=True)
    context = ModbusServerContext(slaves={1: store}, single=False)
    server = ModbusTcpServer(context, framer=ModbusRtuFramer, address=("127.0.0.1", 0), defer_start=False)
    task = asyncio.create_task(server.serve_forever())
    await server.serving
    block.reporting = True
    port = server.server.sockets[0].getsockname()[1]
    print(f"listening on {port}", flush=True)

    stop = asyncio.Event()
    loop = asyncio.get_running_loop()
    for sig in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(sig, stop.set)
    try:
        await asyncio.wait_for(stop.wait(), timeout=args.lifetime)
    except asyncio.TimeoutError:
        pass
    await server.shutdown()
    task.cancel()


if __name__ == "__main__":
    asyncio.run(main())
    sys.exit(0)
