#!/usr/bin/env python3
"""Reference timeline of a record index, read with a real XML parser.

Prints one "start type" line per playback record, in the order a player
receives them: records sorted by start time, equal times in the order they
were written (the index's modules first, then the annotation file, then the
chat file). Usage: record_index_oracle.py <record.xml> [keep-vote 0|1]
"""
import os
import sys
import xml.etree.ElementTree as ET

DOCUMENT, PAGE, ANNOTATION, VOTE, SURVEY, ACTION = 0, 1, 2, 3, 4, 5
AS_START, AS_STOP, PHOTO, LOTTERY, VIDEO_PARAM, LAYOUT = 6, 7, 10, 11, 12, 13
CHAT, BROADCAST, BROWSER_URL = 18, 19, 253

SIMPLE = {
    'lottery': ('lottery', 'timestamp', LOTTERY),
    'layout': ('layout', 'timestamp', LAYOUT),
    'document action': ('command', 'timestamp', ACTION),
    'chat': ('chat', 'timestamp', CHAT),
    'broadcast': ('broadcast', 'timestamp', BROADCAST),
    'vote': ('command', 'timestamp', VOTE),
    'survey': ('command', 'timestamp', SURVEY),
}


def ms(seconds):
    return max(0, int(float(seconds) * 1000))


class Timeline:
    def __init__(self, conf, keep_vote):
        self.records = []
        self.pending_annotation = False
        self.keep_vote = keep_vote
        self.video_size = (int(conf.get('videowidth', '0')), int(conf.get('videoheight', '0')))

    def add(self, start, kind):
        self.records.append((start, kind))

    def module(self, module, name):
        if name == 'document':
            for document in module.iter('document'):
                self.add(ms(document.get('timestamp')), DOCUMENT)
                for page in document.iter('page'):
                    self.add(ms(page.get('starttimestamp')), PAGE)
        elif name == 'as':
            for screen in module.iter('screen'):
                self.add(ms(screen.get('timestamp')), AS_START)
                self.add(ms(screen.get('stop')) - 1, AS_STOP)
        elif name == 'photo':
            for photo in module.iter('photo'):
                self.add(ms(photo.get('starttime')), PHOTO)
        elif name == 'videoparam':
            if all(self.video_size):
                self.add(0, VIDEO_PARAM)
            for param in module.iter('videoparam'):
                self.add(ms(param.get('timestamp')), VIDEO_PARAM)
        elif name == 'browser':
            for url in module.iter('url'):
                if url.text is not None:
                    self.add(ms(url.get('timestamp')), BROWSER_URL)
        elif name == 'annotation':
            for command in module.iter('command'):
                self.annotation(command)
        elif name in SIMPLE:
            element, attribute, kind = SIMPLE[name]
            if kind in (VOTE, SURVEY) and not self.keep_vote:
                return
            for item in module.iter(element):
                self.add(ms(item.get(attribute)), kind)

    def annotation(self, command):
        start = ms(command.get('timestamp'))
        flag = command.get('flag') or ''
        if not flag:
            self.add(start, ANNOTATION)
        elif flag == 'begin':
            if self.pending_annotation:
                self.add(start, ANNOTATION)
            self.pending_annotation = True
        elif self.pending_annotation and flag == 'end':
            self.add(start, ANNOTATION)
            self.pending_annotation = False


def main():
    path = sys.argv[1]
    keep_vote = len(sys.argv) < 3 or sys.argv[2] == '1'
    conf = ET.parse(path).getroot()
    timeline = Timeline(conf, keep_vote)
    for module in conf.findall('module'):
        timeline.module(module, module.get('name'))
    folder = os.path.dirname(path)
    for attribute, name in (('annofile', 'annotation'), ('chatfile', 'chat')):
        side = conf.get(attribute)
        if side and os.path.exists(os.path.join(folder, side)):
            timeline.module(ET.parse(os.path.join(folder, side)).getroot(), name)
            timeline.pending_annotation = False
    for start, kind in sorted(timeline.records, key=lambda record: record[0]):
        print(start, kind)


if __name__ == '__main__':
    main()
