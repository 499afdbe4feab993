// What one run owns besides its build record: who hears its events, and
// which files it reads. Each call of a compile (a program's run, or one
// call into the studio's module) has its own, so nothing of one run
// reaches the next.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

struct CompileEvent;
using EventObserver = void (*)(void *context, const CompileEvent &event);

// A file the run reads, known by device and inode.
struct RunInput {
  dev_t device;
  ino_t inode;
  std::string path;
  std::string role;  // "the skin description", "the background image", ...
};

struct RunContext {
  // Without an observer, each event's message is printed (core/report.h).
  EventObserver observer = nullptr;
  void *observer_context = nullptr;
  std::vector<RunInput> inputs;  // core/run_inputs.h
};
