"""The binding's version: the toolkit's, NIBWELL_HOST_VERSION_* of nibwell_host.h (a test holds them equal)."""
__version__ = "2.0.0"
