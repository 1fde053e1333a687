/*
 * Builds ActionResult values and the messages of their report. Each factory sets the outcome,
 * reason code and system error fields through Ended, then appends messages in the order the user
 * is to see them. Say, SayDone and SaySystemText append further messages and return the result, so
 * calls can be chained. Tell shows the report in that order through a MessageSink.
 */
#include "common/action_result.h"

namespace mosswick {

namespace {

// The status code is stored as an unsigned 32-bit value; SystemStatus casts it back to int.
ActionResult Ended(Outcome outcome, ReasonCode code, std::string why, const Status& status) {
    ActionResult result;
    result.outcome = outcome;
    result.code = code;
    result.reason = std::move(why);
    result.systemError = static_cast<std::uint32_t>(status.code);
    result.systemDetail = status.detail;
    return result;
}

}  // namespace

Message ProgramText(std::string text) {
    Message message;
    message.text = std::move(text);
    message.icon = MessageIcon::Exclamation;
    return message;
}

Message DoneText(std::string text) {
    Message message;
    message.text = std::move(text);
    message.icon = MessageIcon::Information;
    return message;
}

Message SystemTextMessage(const Status& status) {
    Message message;
    message.text = SystemText(status);
    message.icon = MessageIcon::Stop;
    return message;
}

// Outcome and code keep their defaults, Done and None; only the report is set.
ActionResult ActionResult::Success(std::vector<Message> report) {
    ActionResult result;
    result.report = std::move(report);
    return result;
}

// An empty Status is passed, as a refusal comes from a check and not from a failed request; the
// reason is also the first message.
ActionResult ActionResult::Refusal(ReasonCode code, std::string why) {
    ActionResult result = Ended(Outcome::Refused, code, std::move(why), {});
    result.report.push_back(ProgramText(result.reason));
    return result;
}

ActionResult ActionResult::Failure(ReasonCode code, std::string why, const Status& status) {
    ActionResult result = Ended(Outcome::Failed, code, std::move(why), status);
    result.report.push_back(ProgramText(result.reason));
    return result;
}

// Same fields as FailureBeforeSystemText; only the order of the two messages differs, the system's
// text first here.
ActionResult ActionResult::FailureAfterSystemText(ReasonCode code, std::string why,
                                                  const Status& status) {
    ActionResult result = Ended(Outcome::Failed, code, std::move(why), status);
    result.report.push_back(SystemTextMessage(status));
    result.report.push_back(ProgramText(result.reason));
    return result;
}

ActionResult ActionResult::FailureBeforeSystemText(ReasonCode code, std::string why,
                                                   const Status& status) {
    ActionResult result = Ended(Outcome::Failed, code, std::move(why), status);
    result.report.push_back(ProgramText(result.reason));
    result.report.push_back(SystemTextMessage(status));
    return result;
}

// The reason and the report stay empty, so Tell shows nothing for a cancellation.
ActionResult ActionResult::Cancellation() {
    return Ended(Outcome::Cancelled, ReasonCode::Cancelled, {}, {});
}

ActionResult& ActionResult::Say(std::string text) {
    report.push_back(ProgramText(std::move(text)));
    return *this;
}

ActionResult& ActionResult::SayDone(std::string text) {
    report.push_back(DoneText(std::move(text)));
    return *this;
}

ActionResult& ActionResult::SaySystemText(const Status& status) {
    report.push_back(SystemTextMessage(status));
    return *this;
}

// Messages are shown in report order; an empty report shows none.
void Tell(MessageSink& messages, const ActionResult& result) {
    for (const Message& message : result.report) messages.Show(message);
}

}  // namespace mosswick
