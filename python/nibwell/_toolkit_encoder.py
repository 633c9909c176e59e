"""The toolkit's encoder description from a level or from spelled-out options."""
from ._errors import OK, ArgumentError
from ._host_exports import Encoder

# NIBWELL_LEVEL_DEFAULT of nibwell_host.h, as the nibwell command uses it:
# the highest level that encodes 44.1 kHz stereo ten times faster than real
# time on one core.
DEFAULT_LEVEL = 4
LEVEL_MAX = 9

KINDS = {"greedy": 0, "beam4": 1, "wide-fast": 2, "wide": 3, "mid": 4}
WIDE_FAST, WIDE, MID = 2, 3, 4


def make_encoder(host, call, level, encoder, K, chunk, policy, fast, unchecked):
    """An Encoder record, and the bytes its policy points at (kept alive by the caller)."""
    e = Encoder()
    if encoder is not None:
        if level is not None:
            raise ArgumentError(call, "encoder", "give either a level or an encoder, not both")
        if encoder not in KINDS:
            raise ArgumentError(call, "encoder", f"must be one of {', '.join(KINDS)}, "
                                f"got {encoder!r}")
        e.kind = KINDS[encoder]
    else:
        level = DEFAULT_LEVEL if level is None else level
        if isinstance(level, bool) or not isinstance(level, int) or \
                host.nibwell_preset(level, e) != OK:
            raise ArgumentError(call, "level", f"must be 0 .. {LEVEL_MAX}, got {level!r}")
    if fast and e.kind == WIDE:
        e.kind = WIDE_FAST
    if K is not None:
        if not isinstance(K, int) or not 1 <= K <= 64:
            raise ArgumentError(call, "K", f"must lie in 1 .. 64, got {K!r}")
        e.survivors = K
    if chunk is not None:
        if not isinstance(chunk, int) or not 1 <= chunk < (1 << 63):
            raise ArgumentError(call, "chunk", f"must be at least 1, got {chunk!r}")
        e.chunk = chunk
    policy_c = None
    if policy is not None:
        policy_c = policy.encode("utf-8") if isinstance(policy, str) else None
        if policy_c is None or host.nibwell_policy_check(policy_c) != OK:
            raise ArgumentError(call, "policy", f"unknown policy or bad parameter: {policy!r}")
        if e.kind not in (WIDE, MID):
            raise ArgumentError(call, "policy", "applies to the wide search in plain mode")
        e.policy = policy_c
    e.unchecked = 1 if unchecked else 0
    return e, policy_c


def presets():
    """The preset levels, as {level: description}."""
    from ._library import current
    host = current().host()
    return {level: host.nibwell_preset_describe(level).decode()
            for level in range(LEVEL_MAX + 1)}
