"""Figures of a running process from /proc/<pid>/stat, for the benchmarks."""
import os


def stat_fields(pid):
    """The fields of /proc/<pid>/stat after the command name, from the state on."""
    with open("/proc/%d/stat" % pid) as f:
        return f.read().rsplit(")", 1)[1].split()


def cpu_seconds(pid):
    """User and system CPU seconds of a running process so far."""
    fields = stat_fields(pid)
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
