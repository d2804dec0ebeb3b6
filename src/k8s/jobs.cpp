/*
 * Creates one Job, waits on a watch of its label selector until a completed Job shows up, and
 * gathers the logs of pods carrying the same labels. NewJobTool copies the namespace and labels
 * out of the Job once, so Run, WaitComplete and GetLogs all address the same namespace and
 * selector.
 */
#include "k8s/jobs.h"

#include <iostream>

#include "k8s/errors.h"
#include "k8s/object.h"
#include "k8s/poll.h"
#include "util/format.h"

namespace k8s {

// std::map iterates in key order, so the selector is stable: {"tier":"db","app":"x"} gives
// "app=x,tier=db"; an empty map leaves the selector empty.
ListOptions BuildListOptionsFromLabels(const std::map<std::string, std::string>& labels) {
  ListOptions o;
  for (const auto& [k, v] : labels) {
    if (!o.LabelSelector.empty()) o.LabelSelector += ",";
    o.LabelSelector += k + "=" + v;
  }
  return o;
}

util::Expected<bool> IsJobCompleted(const Object& job) {
  if (job.is_null()) return util::Error::New("данные о Job не предоставлены");
  // A missing status or conditions list reads as empty, so a Job not yet started is simply not
  // complete.
  for (const auto& c : ArrayField(ObjectField(job, "status"), "conditions")) {
    if (StringField(c, "type") == "Complete" && StringField(c, "status") == "True") return true;
  }
  return false;
}

util::Expected<bool> IsJobCompletedEvent(const WatchEvent& ev) {
  // ERROR events and objects of any other kind count as not done, as does a failed check.
  if (ev.Type == "ERROR" || StringField(ev.Object, "kind") != "Job") return false;
  auto done = IsJobCompleted(ev.Object);
  return done && *done;
}

util::Expected<std::shared_ptr<JobTools>> NewJobTool(ClientPtr clientSet, const Object& job) {
  if (!clientSet || !job.is_object()) return util::Error::New("данные не предоставлены");
  auto t = std::make_shared<JobTools>();
  t->clientSet = std::move(clientSet);
  t->Job = job;
  t->Namespace = NamespaceOf(job);
  t->Label = LabelsOf(job);
  return t;
}

util::Error JobTools::Run(const util::Context& ctx) {
  auto created = clientSet->Jobs(Namespace).Create(ctx, Job);
  if (!created) {
    // The existing Job is not read back, so Job keeps the caller's copy and JobName stays empty.
    if (IsAlreadyExists(created.error())) return {};
    return util::Errorf("не могу запустить job. Ошибка: %w", created.error());
  }
  Job = *created;
  JobName = NameOf(Job);
  return {};
}

util::Error JobTools::WaitComplete(const util::Context& ctx, std::chrono::milliseconds timeout) {
  return WaitComplete(ctx, timeout, WatchWaitOptions{});
}

util::Error JobTools::WaitComplete(const util::Context& ctx, std::chrono::milliseconds timeout,
                                   const WatchWaitOptions& options) {
  util::Context wctx = ctx.WithTimeout(timeout);
  WatchWaitOptions o = options;
  // Forced off whatever the caller passed, so an ERROR event does not end the wait early.
  o.EndOnErrorEvent = false;
  auto err = WaitForCondition(wctx, clientSet->Jobs(Namespace), BuildListOptionsFromLabels(Label), IsJobCompletedEvent, o);
  if (!err) return {};
  // ErrWaitTimeout stays the cause, so callers can still test for it with util::Is.
  if (util::Is(err, ErrWaitTimeout)) return util::Error::Wrap("превышено время ожидания выполнения задачи", err);
  return util::Errorf("watch невозможен, причина: %w", err);
}

util::Expected<std::string> JobTools::GetLogs(const util::Context& ctx) {
  auto pods = clientSet->Pods(Namespace).List(ctx, BuildListOptionsFromLabels(Label));
  if (!pods) return util::Errorf("\rНе могу получить перечень объектов. Ошибка: %w", pods.error());
  std::string buf;
  // A failure on any pod ends the call and drops the logs gathered so far; no pods gives "".
  for (const auto& pod : ArrayField(*pods, "items")) {
    std::string name = NameOf(pod);
    auto stream = clientSet->StreamPodLogs(ctx, Namespace, name);
    if (!stream) {
      auto err = util::Errorf("не могу получить логи. Ошибка: %w", stream.error());
      return util::Errorf("error read pod logs from stream: %w", err);
    }
    std::string chunk;
    while ((*stream)->Read(chunk)) buf += chunk;
    if (auto err = (*stream)->Error()) {
      auto copyErr = util::Errorf("\rОшибка копирования логов, %w", err);
      return util::Errorf("error read pod logs from stream: %w", copyErr);
    }
  }
  return buf;
}

}  // namespace k8s
