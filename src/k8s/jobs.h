// Runs one Kubernetes Job, waits for it to complete and reads its pods' logs.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <string>

#include "k8s/client.h"
#include "k8s/wait.h"

namespace k8s {

class JobTools {
 public:
  ClientPtr clientSet;                       // shared, not owned
  Object Job;                                // the Job to create; the server's copy after Run
  std::string JobName;                       // created Job's name; empty when it already existed
  std::string Namespace;                     // from the Job
  std::map<std::string, std::string> Label;  // the Job's labels; select it and its pods

  // Creates the Job; an existing Job of that name counts as success.
  util::Error Run(const util::Context& ctx);
  // Lists and watches the Job's label selector until a Job completes, at most `timeout`;
  // watches that end early are set up again (WaitForCondition). Only a completed Job
  // ends the wait before its time: every other event, an ERROR from the server too, is
  // passed by (IsJobCompletedEvent).
  util::Error WaitComplete(const util::Context& ctx, std::chrono::milliseconds timeout);
  util::Error WaitComplete(const util::Context& ctx, std::chrono::milliseconds timeout,
                           const WatchWaitOptions& options);
  // The logs of all pods selected by Label, one after another in list order.
  util::Expected<std::string> GetLogs(const util::Context& ctx);
};

// A tool for the Job (both arguments required).
util::Expected<std::shared_ptr<JobTools>> NewJobTool(ClientPtr clientSet, const Object& job);

// True when the Job's status has the condition Complete=True; a null Job is an error.
util::Expected<bool> IsJobCompleted(const Object& job);

// The Job wait's decision on one watch event: true for an event of any type (DELETED
// too: a Job removed once done had completed) whose object is a completed Job.
util::Expected<bool> IsJobCompletedEvent(const WatchEvent& ev);

// List options selecting the labels: "k=v" pairs sorted by key, joined by ",".
ListOptions BuildListOptionsFromLabels(const std::map<std::string, std::string>& labels);

}  // namespace k8s
