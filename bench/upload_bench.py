#!/usr/bin/env python3
"""Upload benchmark: the command layer's upload against curl.

Uploads images of 1 MiB and 1 GiB to the emulated controller with the
program's own upload (login, checksum pass and DIME stream included), and
posts the same files with curl over HTTPS to an nginx on another loopback
address whose location answers 200 and discards the body. The two run as
pairs, one after the other, --pairs times per size; the figures printed are
the medians over the pairs of wall time, CPU seconds (user + system) and peak
resident memory of each client, and the median of the per-pair ratios.

For the emulator it prints, per size, the CPU seconds it spent receiving the
upload (from /proc), its receive rate per CPU second (what it could take from
a sender that is never the bottleneck), the rate on the wall clock, and its
peak resident memory; the same figures of nginx receiving curl's uploads
beside them, as the machine's floor for receiving over TLS. --store-dir puts
the emulator's stored uploads there (its TMPDIR), e.g. a tmpfs to take the
disk out of the figures. Last, the checksum throughput of fileChecksum on
the largest file in the page cache.

    python3 bench/upload_bench.py --build-dir build [--sizes 1M,1G] [--pairs 5]
                                  [--store-dir /dev/shm]

Needs root (port 443), cvemu and nginx. A benchmark, not a test: it prints
figures and judges nothing.
"""
import argparse
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from proc_stat import cpu_seconds

EMULATOR_ADDRESS = "127.0.0.78"
NGINX_ADDRESS = "127.0.0.79"
TIME_FORMAT = "%e %U %S %M"

NGINX_CONF = """daemon off;
master_process off;
user root;
pid {work}/nginx.pid;
error_log {work}/nginx-error.log;
events {{ worker_connections 64; }}
http {{
    access_log off;
    client_body_temp_path {work}/body;
    proxy_temp_path {work}/proxy;
    fastcgi_temp_path {work}/fastcgi;
    uwsgi_temp_path {work}/uwsgi;
    scgi_temp_path {work}/scgi;
    server {{
        listen {address}:443 ssl;
        ssl_certificate {certs}/server.pem;
        ssl_certificate_key {certs}/server-key.pem;
        # TLS 1.3 (this nginx offers at most 1.2 by default) with the suite the emulator picks,
        # so that both clients encrypt alike.
        ssl_protocols TLSv1.2 TLSv1.3;
        ssl_prefer_server_ciphers on;
        ssl_conf_command Ciphersuites TLS_AES_128_GCM_SHA256:TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256;
        client_max_body_size 0;
        location / {{ return 200 "ok\\n"; }}
    }}
}}
"""


def parse_size(text):
    units = {"K": 1 << 10, "M": 1 << 20, "G": 1 << 30}
    return int(text[:-1]) * units[text[-1]] if text[-1] in units else int(text)


def write_image(path, size):
    block = os.urandom(1 << 20)
    with open(path, "wb") as out:
        left = size
        while left > 0:
            out.write(block[:min(left, len(block))])
            left -= len(block)


def timed(command):
    """Runs command under /usr/bin/time; returns (wall, cpu, peak MiB, stdout)."""
    result = subprocess.run(["/usr/bin/time", "-f", TIME_FORMAT] + command,
                            capture_output=True, text=True, check=False)
    figures = result.stderr.strip().splitlines()[-1].split()
    wall, user, system, peak_kib = float(figures[0]), float(figures[1]), float(figures[2]), int(figures[3])
    if result.returncode != 0:
        raise RuntimeError("%s failed: %s %s" % (command[0], result.stdout, result.stderr))
    return wall, user + system, peak_kib / 1024.0, result.stdout.strip()


def process_peak_mib(pid):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024.0
    return 0.0


def median(values):
    ordered = sorted(values)
    middle = len(ordered) // 2
    return ordered[middle] if len(ordered) % 2 else (ordered[middle - 1] + ordered[middle]) / 2.0


def load_average():
    with open("/proc/loadavg") as loadavg:
        return " ".join(loadavg.read().split()[:3])


def wait_for_port(address, seconds=20):
    import socket
    deadline = time.time() + seconds
    while time.time() < deadline:
        try:
            socket.create_connection((address, 443), timeout=1).close()
            return True
        except OSError:
            time.sleep(0.1)
    return False


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--sizes", default="1M,1G")
    parser.add_argument("--pairs", type=int, default=5)
    parser.add_argument("--store-dir", help="where the emulator stores uploads (its TMPDIR)")
    args = parser.parse_args()
    build = os.path.abspath(args.build_dir)
    certs = os.path.join(build, "certs")
    subprocess.run(["cmake", "--build", build, "-j2", "--target", "cvupload_bench", "cvemu"], check=True,
                   stdout=subprocess.DEVNULL)
    bench = os.path.join(build, "bench", "cvupload_bench")
    work = tempfile.mkdtemp(prefix="cv-upload-bench-")
    processes = []
    try:
        scenario = os.path.join(work, "scenario.json")
        with open(scenario, "w") as out:
            json.dump({"maxUploadBytes": 4 << 30}, out)
        environment = dict(os.environ)
        if args.store_dir:
            environment["TMPDIR"] = os.path.abspath(args.store_dir)
        emulator = subprocess.Popen([os.path.join(build, "sim", "cvemu"), "--address", EMULATOR_ADDRESS,
                                     "--scenario", scenario, "--cert", os.path.join(certs, "server.pem"),
                                     "--key", os.path.join(certs, "server-key.pem")], stdout=subprocess.PIPE,
                                    stderr=subprocess.DEVNULL, text=True, env=environment)
        processes.append(emulator)
        if "cvemu ready" not in emulator.stdout.readline():
            raise RuntimeError("cvemu did not start")
        for name in ("body", "proxy", "fastcgi", "uwsgi", "scgi"):
            os.mkdir(os.path.join(work, name))
        conf = os.path.join(work, "nginx.conf")
        with open(conf, "w") as out:
            out.write(NGINX_CONF.format(work=work, address=NGINX_ADDRESS, certs=certs))
        nginx = subprocess.Popen(["nginx", "-p", work, "-c", conf, "-e", os.path.join(work, "nginx-error.log")],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        processes.append(nginx)
        if not wait_for_port(NGINX_ADDRESS):
            raise RuntimeError("nginx did not start")

        print("cpu count %d, load average at start %s, %d pairs per size, emulator store %s"
              % (os.cpu_count(), load_average(), args.pairs, args.store_dir or "default TMPDIR"))
        image = None
        rows = []
        for text in args.sizes.split(","):
            size = parse_size(text)
            if image is not None:
                os.unlink(image)
            image = os.path.join(work, "image-%s.bin" % text)
            write_image(image, size)
            ours, theirs, emulator_cpu, nginx_cpu = [], [], [], []
            for _ in range(args.pairs):
                before = cpu_seconds(emulator.pid)
                ours.append(timed([bench, "upload", EMULATOR_ADDRESS, os.path.join(certs, "ca.pem"), image]))
                emulator_cpu.append(cpu_seconds(emulator.pid) - before)
                before = cpu_seconds(nginx.pid)
                theirs.append(timed(["curl", "-sS", "-o", "/dev/null", "-w", "%{http_code} %{size_upload}",
                                     "--cacert", os.path.join(certs, "ca.pem"), "-X", "POST", "-T", image,
                                     "https://%s/upload" % NGINX_ADDRESS]))
                nginx_cpu.append(cpu_seconds(nginx.pid) - before)
                code, sent = theirs[-1][3].split()
                if code != "200" or int(float(sent)) != size:
                    raise RuntimeError("curl sent %s of %d bytes (HTTP %s)" % (sent, size, code))
            rows.append((text, size, ours, theirs, emulator_cpu, nginx_cpu))

        print("\nmedians of %d pairs (cvupload to cvemu, curl to nginx, run one after the other)" % args.pairs)
        print("%-6s %-9s %9s %9s %9s | %10s %10s %10s" % ("size", "client", "wall s", "cpu s", "peak MiB",
                                                        "wall ratio", "cpu ratio", "peak ratio"))
        for text, size, ours, theirs, _, _ in rows:
            for name, runs in (("cvupload", ours), ("curl", theirs)):
                print("%-6s %-9s %9.3f %9.3f %9.1f |" % (text, name, median([r[0] for r in runs]),
                                                         median([r[1] for r in runs]), median([r[2] for r in runs])),
                      end="")
                if name == "cvupload":
                    print(" %10.2f %10.2f %10.2f" % tuple(
                        median([a[index] / b[index] for a, b in zip(ours, theirs) if b[index] > 0] or [0.0])
                        for index in range(3)))
                else:
                    print()
            print("%-6s cpu ratio per pair: %s" % (text, " ".join("%.2f" % (a[1] / b[1]) for a, b in zip(ours, theirs)
                                                                   if b[1] > 0)))

        print("\nreceivers (medians of %d): the emulator storing the cvupload uploads, and nginx discarding"
              " curl's (no file, no CRC: the floor of receiving over TLS here)" % args.pairs)
        print("%-6s %-8s %12s %18s %20s" % ("size", "server", "cpu s", "rate per cpu s", "rate on client wall"))
        for text, size, ours, theirs, emulator_cpu, nginx_cpu in rows:
            for name, cpu_runs, client_runs in (("cvemu", emulator_cpu, ours), ("nginx", nginx_cpu, theirs)):
                cpu = median(cpu_runs)
                print("%-6s %-8s %12.3f %13.2f GB/s %15.2f GB/s" % (
                    text, name, cpu, size / cpu / 1e9 if cpu > 0 else 0.0,
                    size / median([r[0] for r in client_runs]) / 1e9))
        print("emulator peak resident memory %.1f MiB; load average at end %s"
              % (process_peak_mib(emulator.pid), load_average()))
        if image is not None:
            print(timed([bench, "checksum", image])[3])
    finally:
        for process in processes:
            process.send_signal(signal.SIGTERM)
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                process.kill()
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
