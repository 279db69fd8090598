"""The HTTP-FLV dialect of the service double's command channel: the live
segment announcements that follow a play request.

A command-channel action {"recordfiles": [[RECORD...], [RECORD...]]} starts
announcing in the background: the n-th such action of the run takes the
n-th list, the last for ever. A RECORD is announced alone in one frame

    <module name="recordfiles"><recordfiles totaltime=".." segduration="..">
      <record name=N duration=MS filesize=BYTES status=S newstream="false"/>
    </recordfiles></module>

("status" defaults to "normal"), and the next one follows after the
duration of the one before, as a live server announces each segment once
it is complete, or after the RECORD's "after" seconds when it has them; a
RECORD {"close": CODE} closes the link instead, and {"await": "/PATH"}
announces nothing but waits until a request to PATH has come to the
double's HTTP side (one that came before counts), so a test chooses when
the schedule goes on.
"""
import asyncio
from xml.sax.saxutils import quoteattr

import websockets

_plays = []
_tasks = set()


def start(ws, schedules, arrival):
    """Starts the next schedule of announcements on ws; arrival(path) is the
    event set once a request to path has come."""
    schedule = schedules[min(len(_plays), len(schedules) - 1)]
    _plays.append(schedule)
    task = asyncio.ensure_future(_announce(ws, schedule, arrival))
    _tasks.add(task)
    task.add_done_callback(_tasks.discard)


def record_frame(record, total):
    attributes = {"name": record["name"], "duration": record["duration"], "filesize": record["filesize"],
                  "status": record.get("status", "normal"), "newstream": "false"}
    text = " ".join("%s=%s" % (name, quoteattr(str(value))) for name, value in attributes.items())
    return ('<module name="recordfiles"><recordfiles totaltime="%d" segduration="%d">'
            "<record %s/></recordfiles></module>" % (total, record["duration"], text))


async def _announce(ws, schedule, arrival):
    total = 0
    try:
        for record in schedule:
            if "close" in record:
                await ws.close(record["close"])
                return
            if "await" in record:
                await arrival(record["await"]).wait()
                continue
            total += record["duration"]
            await ws.send(record_frame(record, total))
            await asyncio.sleep(record.get("after", record["duration"] / 1000.0))
    except websockets.ConnectionClosed:
        pass
