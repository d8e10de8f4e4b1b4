#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""prism-batch each on the workers of a Dask cluster.

The list of pictures (standard input, or --list FILE; one name a line) is cut
into shards; each shard runs as one "prism-batch each ... STEP..." on a worker,
and the JSON lines are gathered and written in the order of the list.

    find photos -name '*.jpg' | dask_each.py --scheduler tcp://host:8786 stats
    dask_each.py --local 2 --list pictures.txt stats       # a LocalCluster here

Every worker needs prism-batch (--prism-batch, default "prism-batch") and the
pictures under the same names. Exits 1 when any picture failed.
"""
import argparse
import subprocess
import sys

from dask.distributed import Client, LocalCluster


def run_shard(names, program, steps):
    """Runs one shard on the worker; returns its exit code and its lines."""
    listed = b"".join(name.encode("utf-8", "surrogateescape") + b"\0" for name in names)
    done = subprocess.run([program, "each", "--files-from", "-", "-0", *steps, "--"],
                          input=listed, stdout=subprocess.PIPE, check=False)
    return done.returncode, done.stdout


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--scheduler", help="the address of a running Dask scheduler")
    parser.add_argument("--local", type=int, metavar="WORKERS", help="start a LocalCluster of so many workers")
    parser.add_argument("--list", help="the file listing the pictures (default: standard input)")
    parser.add_argument("--shard", type=int, default=100, help="pictures per shard (default 100)")
    parser.add_argument("--prism-batch", default="prism-batch", help="the program on the workers")
    parser.add_argument("steps", nargs="+", help="the steps of prism-batch each")
    options = parser.parse_args()
    if bool(options.scheduler) == bool(options.local):
        parser.error("give either --scheduler or --local")

    source = open(options.list, "rb") if options.list else sys.stdin.buffer
    names = [line.decode("utf-8", "surrogateescape") for line in source.read().split(b"\n") if line]
    shards = [names[i:i + options.shard] for i in range(0, len(names), options.shard)]

    # Each worker runs one shard at a time: prism-batch each uses all its cores.
    cluster = (LocalCluster(n_workers=options.local, threads_per_worker=1, dashboard_address=None)
               if options.local else None)
    failed = False
    with Client(cluster if cluster else options.scheduler) as client:
        futures = client.map(run_shard, shards, program=options.prism_batch, steps=options.steps, pure=False)
        for future in futures:  # in the order of the list
            code, lines = future.result()
            sys.stdout.buffer.write(lines)
            failed = failed or code != 0
    if cluster:
        cluster.close()
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
