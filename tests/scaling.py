"""A scenario's waits and memory bounds for the programs under test, scaled as tests/lib.sh scales
them: its factors reach the Python parts of a scenario through the environment."""
import os


def _factor(name):
    return float(os.environ.get(name, "1"))


def scaled(seconds):
    return seconds * _factor("OXW_WAIT_FACTOR")


def scaled_memory(megabytes):
    return megabytes * _factor("OXW_MEMORY_FACTOR")
