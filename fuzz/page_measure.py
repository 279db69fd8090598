"""What a line of measure_swf_page says of a page: the steps it took, each
with the CPU time of the drawing thread and of the process, and what went
over what a page may cost: steps, "open", "peak", and the step the page was
killed or crashed in."""
import re


class Measure:
    def __init__(self, line):
        self.line = line
        self.name = line.split(" ", 1)[0]
        # What the budgets noted, quoted, may hold any word.
        fields = re.sub(r'"[^"]*"', '""', line)
        self.steps = {name: (float(thread), float(process))
                      for name, thread, process in re.findall(r" ([a-z][a-z0-9.]*) ([0-9.]+)/([0-9.]+)", fields)}
        opened = re.search(r" open ([0-9.]+)", fields)
        self.open = float(opened.group(1)) if opened else None
        self.over = re.findall(r" ([a-z][a-z0-9.]*) [0-9./]+(?: MB)? \(over\)", fields)
        # A step still without its times when the page ended.
        ended = re.search(r" ([a-z][a-z0-9.]*) peak [0-9]+ MB(?: \(over\))? (KILLED|CRASHED)", fields)
        self.ending = ended.group(2).lower() if ended else None
        if ended:
            self.over.append(ended.group(1))
        self.within = fields.endswith(" within")

    def process_seconds(self, step):
        """The process's CPU seconds of a step, or of the open; 0 when not
        measured."""
        if step == "open":
            return self.open or 0
        return self.steps.get(step, (0, 0))[1]

    def finding(self):
        """What went over, in the page's order: "frame1, open", "frame1
        (killed)"."""
        if self.within:
            return ""
        if not self.over:
            return "no measure: " + self.line
        said = ", ".join(self.over)
        return said + " (%s)" % self.ending if self.ending else said
