"""The HLS live player's dialect of the command channel, for the service
double: a scenario's "hls" member is turned into command-channel actions.

    "hls": {"join": {"result": 0, "sessionid": N, "userid": N,
                     "streamurl": PATH, "audioonlyurl": PATH, "lowvideourl": PATH},
            "after_play": [STEP...]}

"join" is the JSON object of the "joinresult" frame answered to the open
request (left out: the open request is not answered). Each play request
then runs the STEPs in order: {"metadata": [XML...], "timestamp": N,
"lasttimestamp": N, "vod": TEXT} sends one "metadata" frame whose data
items carry the XML texts (timestamp, lasttimestamp and vod only when
given), {"frame": TEXT} any frame, {"close": CODE} closes the link. A
STEP with {"when": TEXT} runs only for a request whose text contains TEXT.
"""
import json


def frame(name, body):
    return "%s(%s)" % (name, json.dumps(body))


def step_action(step):
    if "metadata" not in step:
        return step
    body = {"data": [{"type": "module", "content": xml} for xml in step["metadata"]]}
    for key in ("timestamp", "lasttimestamp", "vod"):
        if key in step:
            body[key] = step[key]
    action = {"frame": frame("metadata", body)}
    if "when" in step:
        action["when"] = step["when"]
    return action


def extend(scenario):
    """Adds the "hls" member's actions to the scenario's command channel."""
    hls = scenario.get("hls")
    if not hls:
        return
    channel = scenario.setdefault("command_channel", {})
    if "join" in hls:
        channel["open"] = [{"frame": frame("joinresult", hls["join"])}]
    channel["play"] = [step_action(step) for step in hls.get("after_play", [])]
