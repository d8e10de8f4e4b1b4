#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""prism-batch each on the workers of a Dask cluster.

The list of pictures (standard input, or --list FILE; one name a line) is cut
into shards; each shard runs as one "prism-batch each ARGUMENT..." on a worker,
in the folder the client was started in, so that names relative to it name the
same files there (the lines give every "file" as listed).

    find photos -name '*.jpg' | dask_each.py --scheduler tcp://host:8786 stats
    dask_each.py --scheduler-file /shared/scheduler.json --out /shared/run1 \\
        --list pictures.txt --jobs 8 stats
    dask_each.py --local 2 --list pictures.txt stats       # a LocalCluster here

Without --out the lines go to standard output in the order of the list. With
--out DIR (a folder every worker and the client see), each shard writes
DIR/shard-NNNNNN.jsonl when it is done, atomically, with its list of pictures
(shard-NNNNNN.list) and its standard error (shard-NNNNNN.stderr) beside it; a
run started again with the same list and --out skips the shards already there.
Every argument that is not one of the options below goes to prism-batch each,
in its order ("--jobs 4 stats"); "--" ends the options of this script. No more
than --in-flight shards are handed out at a time, so the client's memory does
not grow with the list.

Every worker needs prism-batch (--prism-batch, default "prism-batch") and the
pictures under the same names. Shards whose standard error is not empty, or
that did not end with 0, are told of on standard error with what they wrote
there. Exit codes: 0; 1 when any picture failed or a shard could not be run to
its end; 2 for a usage error (of this script, or one that prism-batch each
reported: the run stops at it).
"""
import argparse
import os
import socket
import subprocess
import sys

from dask.distributed import Client, LocalCluster, as_completed

USAGE = 2


class ShardLost(Exception):
    """A shard's prism-batch ended by a signal or another code of its own: a
    task that Dask retries."""


def shard_name(number):
    return "shard-%06d" % number


def write_atomically(path, data):
    """Writes the file under a temporary name in its own folder, then renames
    it: a reader sees the whole file or none."""
    temporary = "%s.%s-%d.part" % (path, socket.gethostname(), os.getpid())
    with open(temporary, "wb") as out:
        out.write(data)
        out.flush()
        os.fsync(out.fileno())
    os.replace(temporary, path)


def listed_bytes(names):
    return b"".join(name.encode("utf-8", "surrogateescape") + b"\0" for name in names)


def failed_lines(path):
    """Whether any line of a shard's file is a picture's failure."""
    with open(path, "rb") as lines:
        return any(b'"error":' in line for line in lines)


def run_shard(number, names, program, arguments, folder, out):
    """Runs one shard on the worker, in `folder`. Returns (number, exit code,
    standard error, the lines or None when they went to `out`, the worker's
    name, whether an earlier run had done it)."""
    where = socket.gethostname()
    listed = listed_bytes(names)
    if out:
        base = os.path.join(out, shard_name(number))
        try:
            with open(base + ".list", "rb") as before:
                earlier = before.read()
        except FileNotFoundError:
            earlier = None
        if earlier is not None and earlier != listed:
            message = ("%s.list in %s names other pictures than this list's shard %d: "
                       "the list changed since that run; give a new --out folder\n"
                       % (shard_name(number), out, number))
            return number, USAGE, message.encode(), None, where, False
        if earlier is not None and os.path.exists(base + ".jsonl"):
            return number, int(failed_lines(base + ".jsonl")), b"", None, where, True
        write_atomically(base + ".list", listed)
    try:
        done = subprocess.run([program, "each", "--files-from", "-", "-0", *arguments, "--"], cwd=folder,
                              input=listed, stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)
    except OSError as error:
        message = "cannot run %s in %s on %s: %s\n" % (program, folder, where, error.strerror)
        return number, USAGE, message.encode(), None, where, False
    if done.returncode not in (0, 1, USAGE):
        raise ShardLost("%s on %s ended with %s: %s" % (program, where, done.returncode,
                                                       done.stderr.decode("utf-8", "replace")))
    if out and done.returncode != USAGE:
        write_atomically(base + ".stderr", done.stderr)
        write_atomically(base + ".jsonl", done.stdout)  # the last: it marks the shard done
        return number, done.returncode, done.stderr, None, where, False
    return number, done.returncode, done.stderr, done.stdout, where, False


def parse_arguments(argv):
    parser = argparse.ArgumentParser(
        prog="dask_each.py", allow_abbrev=False, description=__doc__.splitlines()[0],
        usage="%(prog)s (--scheduler ADDRESS | --scheduler-file FILE | --local WORKERS) [OPTION...] "
              "[--] EACH-ARGUMENT...")
    where = parser.add_mutually_exclusive_group(required=True)
    where.add_argument("--scheduler", help="the address of a running Dask scheduler")
    where.add_argument("--scheduler-file", help="the file a running Dask scheduler wrote its address to")
    where.add_argument("--local", type=int, metavar="WORKERS", help="start a LocalCluster of so many workers")
    parser.add_argument("--list", help="the file listing the pictures (default: standard input)")
    parser.add_argument("--shard", type=int, default=100, help="pictures per shard (default 100)")
    parser.add_argument("--out", metavar="DIR", help="write the shards' lines into DIR, resumably")
    parser.add_argument("--retries", type=int, default=2,
                        help="times a shard whose worker or program was lost is run again (default 2)")
    parser.add_argument("--in-flight", type=int, default=0, metavar="N",
                        help="shards handed out at a time (default: twice the workers' threads)")
    parser.add_argument("--prism-batch", default="prism-batch", help="the program on the workers")
    parser.add_argument("--workdir", help="the folder the shards run in (default: this one)")
    ends = argv.index("--") if "--" in argv else len(argv)
    options, passed = parser.parse_known_args(argv[:ends])
    options.arguments = passed + argv[ends + 1:]
    if not options.arguments:
        parser.error("no argument for prism-batch each: give at least one step")
    if options.shard < 1 or options.retries < 0 or options.in_flight < 0 or (
            options.local is not None and options.local < 1):
        parser.error("--shard and --local need at least 1, --retries and --in-flight at least 0")
    return options


def read_shards(options):
    """The shards of the list, read as they are handed out: the whole list is
    never held."""
    try:
        source = open(options.list, "rb") if options.list else sys.stdin.buffer
    except OSError as error:
        print("dask_each.py: cannot read the list %s: %s" % (options.list, error.strerror), file=sys.stderr)
        sys.exit(USAGE)
    with source:
        shard = []
        for line in source:
            name = line.rstrip(b"\n")
            if name:
                shard.append(name.decode("utf-8", "surrogateescape"))
            if len(shard) == options.shard:
                yield shard
                shard = []
        if shard:
            yield shard


def tell(number, count, size, code, stderr, where):
    """Tells of a shard that said something or failed, with what it said."""
    first = number * size + 1
    text = stderr.decode("utf-8", "replace")
    status = "exit %s" % code
    sys.stderr.write("dask_each.py: %s (pictures %d to %d) on %s: %s\n%s" % (
        shard_name(number), first, first + count - 1, where, status, text))
    if text and not text.endswith("\n"):
        sys.stderr.write("\n")


def run(client, options):
    """Hands the shards out, no more than the window at a time, and writes
    their lines in the order of the list. Returns the exit code."""
    folder = os.path.abspath(options.workdir or os.getcwd())
    if options.out:
        os.makedirs(options.out, exist_ok=True)
        options.out = os.path.abspath(options.out)
    window = options.in_flight
    if window == 0:
        threads = sum(client.nthreads().values()) or 1
        window = 2 * threads
    shards = enumerate(read_shards(options))
    pending = as_completed()
    sizes = {}
    numbers = {}  # of each future's shard
    finished = {}  # lines of shards done before those ahead of them in the list
    next_written = 0
    failed = usage = False
    skipped_shards = 0

    def hand_out():
        if len(numbers) + len(finished) >= window:
            return
        for number, shard in shards:
            sizes[number] = len(shard)
            future = client.submit(run_shard, number, shard, options.prism_batch, options.arguments, folder,
                                   options.out, retries=options.retries, pure=False)
            numbers[future.key] = number
            pending.add(future)
            # handed out and not yet written, those done early included
            if len(numbers) + len(finished) >= window:
                return

    hand_out()
    for future in pending:
        try:
            number, code, stderr, lines, where, skipped = future.result()
        except Exception as error:  # lost after its retries
            number, code, stderr, lines, where, skipped = numbers[future.key], None, b"", b"", None, False
            sys.stderr.write("dask_each.py: %s (pictures %d to %d) could not be run: %s\n" % (
                shard_name(number), number * options.shard + 1, number * options.shard + sizes[number], error))
        del numbers[future.key]
        count = sizes.pop(number)
        if code is None:
            failed = True
        elif code == USAGE:
            usage = True
        elif code != 0:
            failed = True
        skipped_shards += skipped
        if code is not None and (stderr or code not in (0, 1)):
            tell(number, count, options.shard, code, stderr, where)
        if usage:
            break
        finished[number] = lines or b""
        while next_written in finished:
            sys.stdout.buffer.write(finished.pop(next_written))
            sys.stdout.buffer.flush()
            next_written += 1
        hand_out()
    if usage:
        client.cancel(list(pending.futures))
        return USAGE
    if skipped_shards:
        sys.stderr.write("dask_each.py: %d shards were done already in %s\n" % (skipped_shards, options.out))
    return 1 if failed else 0


def main():
    options = parse_arguments(sys.argv[1:])
    cluster = None
    if options.local:
        # One shard at a time on each worker: prism-batch each uses all its cores.
        cluster = LocalCluster(n_workers=options.local, threads_per_worker=1, dashboard_address=None)
        client = Client(cluster)
    elif options.scheduler_file:
        client = Client(scheduler_file=options.scheduler_file)
    else:
        client = Client(options.scheduler)
    with client:
        code = run(client, options)
    if cluster:
        cluster.close()
    sys.exit(code)


if __name__ == "__main__":
    main()
