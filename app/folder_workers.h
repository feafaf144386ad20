// A command-line run over many drawings converts them in worker processes, one per core by
// default. Each worker is a fork of the run taken before any drawing is loaded, so the
// engine's global state stays one per process. The run hands out drawings one at a time, writes
// each drawing's console line and notes in the order of the input list, and treats a worker
// that dies or stops answering as the failure of the one drawing it held.
#pragma once
#include "app/driver.h"
#include "fw/fw_array.h"
#include "platform/win/console.h"

// How many drawings a run converts at once: the /Jobs switch, or one per core of the cores
// this process may run on. A run of several drawings converts them in workers; a run of one
// converts it in its own process (ConvertDrawingInProcess), under the same time and memory
// limits, so that each drawing has them whatever the road.
void SetConvertWorkers(int workers);
int ConvertWorkers();
// A function a worker calls with each drawing's path before converting it: a seam for the tests
// of the run's supervision, whose own build of the program installs one that makes a worker die
// or stop answering on a chosen drawing. The program itself installs none.
using WorkerDrawingHook = void (*)(const char* drawing);
void SetWorkerDrawingHook(WorkerDrawingHook hook);
// Called with each drawing's path once the worker has converted it, before it replies: the
// tests' build reads there what the drawing cost.
void SetWorkerDrawingDoneHook(WorkerDrawingHook hook);

// The cores this process may run on (at least 1).
int AvailableCores();

// The longest a worker may spend on one drawing before it is stopped: a floor and more per
// byte of the drawing's file; RVX_DRAWING_TIME_LIMIT (seconds) replaces it.
double DrawingTimeLimitSeconds(int64_t fileBytes);

// The most memory a worker may take for one drawing beyond what it holds before it: a floor and
// more per byte of the drawing's file; RVX_DRAWING_MEMORY_LIMIT (megabytes) replaces it. A
// drawing that needs more fails alone, with the limit named, instead of the machine.
constexpr uint64_t kMemoryPerInputByte = 12;
uint64_t DrawingMemoryLimitBytes(int64_t fileBytes);

// Converts one drawing into the output in this process, as a worker would: the console line,
// what the conversion writes (after the line), the exit status, and the same limits (a drawing
// past its time or memory limit, or one whose conversion crashes, ends the run with the worker's
// note and the status of a failed drawing, its temporaries removed). `hook`, when given, is
// called before the drawing as a worker calls its drawing hook.
int ConvertDrawingInProcess(const ConvertRun& run, const char* drawing, const char* output, FwConsole* console,
                            int hide, WorkerDrawingHook hook);
// True when the tests' build has hooks in the workers: its runs keep to workers, one drawing or
// many, since what its hooks do (signal the run, stop answering) is meant for a worker.
bool WorkerHooksInstalled();

// Converts drawing i of the inputs into output i in `workers` worker processes; the console
// lines, the exit status and the notes on standard error are those of a run in one process.
int ConvertFileListInWorkers(const ConvertRun& run, const CFwStringArray& inputs, const CFwStringArray& outputs,
                             int count, FwConsole* console, int hide, int workers);
