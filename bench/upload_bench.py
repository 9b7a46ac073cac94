#!/usr/bin/env python3
"""Upload benchmark: the command layer's upload against curl.

Uploads images of 1 MiB and 1 GiB to the emulated controller with the
program's own upload (login, checksum pass and DIME stream included), and
posts the same files with curl over HTTPS to an nginx on another loopback
address whose location answers 200 and discards the body. Prints wall time,
CPU seconds (user + system) and peak resident memory of each client, and the
checksum throughput of fileChecksum on the 1 GiB file in the page cache.

    python3 bench/upload_bench.py --build-dir build [--sizes 1M,1G]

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
        emulator = subprocess.Popen([os.path.join(build, "sim", "cvemu"), "--address", EMULATOR_ADDRESS,
                                     "--scenario", scenario], stdout=subprocess.PIPE,
                                    stderr=subprocess.DEVNULL, text=True)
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

        print("%-8s %-8s %10s %10s %12s" % ("size", "client", "wall s", "cpu s", "peak MiB"))
        sizes = args.sizes.split(",")
        image = None
        for text in sizes:
            size = parse_size(text)
            if image is not None:
                os.unlink(image)
            image = os.path.join(work, "image-%s.bin" % text)
            write_image(image, size)
            ours = timed([bench, "upload", EMULATOR_ADDRESS, os.path.join(certs, "ca.pem"), image])
            theirs = timed(["curl", "-sS", "-o", "/dev/null", "-w", "%{http_code} %{size_upload}",
                            "--cacert", os.path.join(certs, "ca.pem"), "-X", "POST", "-T", image,
                            "https://%s/upload" % NGINX_ADDRESS])
            code, sent = theirs[3].split()
            if code != "200" or int(float(sent)) != size:
                raise RuntimeError("curl sent %s of %d bytes (HTTP %s)" % (sent, size, code))
            print("%-8s %-8s %10.3f %10.3f %12.1f" % (text, "cvupload", ours[0], ours[1], ours[2]))
            print("%-8s %-8s %10.3f %10.3f %12.1f" % (text, "curl", theirs[0], theirs[1], theirs[2]))
            if theirs[1] > 0:
                print("%-8s cpu ratio cvupload / curl: %.2f" % (text, ours[1] / theirs[1]))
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
