#pragma once
// The four job families. Each start task makes its family's first run, registers its jobs with
// TaskCorn and logs how long that took. Start-up runs each on a thread of its own.
namespace orvik {

// Greets the server (a failed greeting ends the process), exchanges the counters, then the
// operation-log job.
void SyncLogFirstRunAndAddTask(bool isDebug);
// Full base-table sync both ways and the shop parameters, then the base-table and bills jobs.
void BaseTableFirstRunAndAddTask(bool isDebug);
// Package download and schema update check side by side, then the update job doing the same.
void UpdateFirstCheckAndAddTask(bool isDebug);
// Queued remote tasks, then the remote-task job.
void ExecClientTask(bool isDebug);

}  // namespace orvik
