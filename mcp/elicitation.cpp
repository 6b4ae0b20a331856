// Asking the user a question through the MCP client.
#include "mcp/elicitation.hpp"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "mcp/line_reader.hpp"
#include "mcp/request_state.hpp"
#include "mcp/server.hpp"
#include "mcp/server_state.hpp"
#include "mcp/tool.hpp"

namespace vantle::mcp {
namespace {

// Puts a question to the user in one of two ways, chosen by askUser from the session's protocol
// version. Older versions get a request on the connection, and elicitByRequest then reads and
// routes incoming messages until the answer's slot in the session is filled or the deadline
// passes. Newer ones get no request from here: NeedInput is thrown out of the tool, and the answer
// is looked for in the parameters of a later call. Both ways end in answerFromAction, so an answer
// means the same in either.
constexpr const char* kNewStyleVersion = "2026-07-28";
constexpr double kDefaultElicitTimeout = 120;

// Accepting without a content object still counts as accepted, with an empty object, so callers
// have to cope with missing fields. A missing action, or any word other than accept and decline,
// counts as not answered.
ElicitAnswer answerFromAction(const Json& object) {
  auto action = object.find("action");
  if (action == object.end() || !action->is_string()) return {ElicitAnswer::Kind::notAnswered};
  if (*action == "accept") {
    auto content = object.find("content");
    return {ElicitAnswer::Kind::accepted,
            content != object.end() && content->is_object() ? *content : Json::object()};
  }
  if (*action == "decline") return {ElicitAnswer::Kind::declined};
  return {ElicitAnswer::Kind::notAnswered};
}

// The seconds of a time-out as the whole number the cancel reason shows.
std::string wholeSeconds(double seconds) {
  // Infinity and not-a-number cannot be converted to an integer, so they are dealt with before the
  // casts below.
  if (!std::isfinite(seconds)) return seconds > 0 ? "inf" : "0";
  // Converting a double beyond the range of long long is undefined, so large values stop at 1e18,
  // which still fits. Smaller ones lose their fraction: 2.9 shows as "2".
  if (seconds >= 1e18) return std::to_string(static_cast<long long>(1e18));
  return std::to_string(static_cast<long long>(std::trunc(seconds)));
}

}  // namespace

double elicitTimeoutSeconds() {
  const char* text = std::getenv("VANTLE_MCP_ELICIT_TIMEOUT");
  // strtod would skip leading blanks, so they are refused here; the check of `end` below refuses
  // trailing text. " 30" and "30s" both give the default 120, while "2.5" gives 2.5.
  if (text == nullptr || *text == '\0' || std::isspace(static_cast<unsigned char>(*text))) {
    return kDefaultElicitTimeout;
  }
  char* end = nullptr;
  double seconds = std::strtod(text, &end);
  if (end == text || *end != '\0') return kDefaultElicitTimeout;
  // strtod also reads "inf" and "nan": an endless wait for the first, and, since a wait of
  // not-a-number seconds means nothing, the default for the second.
  if (std::isnan(seconds)) return kDefaultElicitTimeout;
  return seconds;
}

// An error member wins over a result. A response with neither, or with a result that is not an
// object, is read as an empty object and so counts as not answered.
ElicitAnswer classifyElicitResponse(const Json& response) {
  auto error = response.find("error");
  if (error != response.end()) {
    mcpLog("elicitation error: " + debugRendering(*error));
    return {ElicitAnswer::Kind::unavailable};
  }
  auto result = response.find("result");
  return answerFromAction(result != response.end() && result->is_object() ? *result
                                                                          : Json::object());
}

ElicitAnswer elicitByRequest(const std::string& message, const Json& schema) {
  Session& state = session();
  if (!state.state.modes.count("form") || state.callDepth > 1) {
    return {ElicitAnswer::Kind::unavailable};
  }
  // The counter gives each question its own id, so a late answer to an earlier question cannot be
  // taken for this one's.
  std::string id = "vantle-elicit-" + std::to_string(++state.elicitCounter);
  // The empty slot marks the question as open and is made before the request is written; the loop
  // below waits for it to hold a value.
  state.pendingElicitations[id] = std::nullopt;
  state.elicitationOrigins[id] = idText(state.currentCall.requestID);
  auto forget = [&] {
    state.pendingElicitations.erase(id);
    state.elicitationOrigins.erase(id);
  };
  writeMessage({{"jsonrpc", "2.0"},
                {"id", id},
                {"method", "elicitation/create"},
                {"params", {{"mode", "form"}, {"message", message}, {"requestedSchema", schema}}}});

  double seconds = elicitTimeoutSeconds();
  // Deadline::after caps far-off times at about a century: a wait that long never ends early.
  platform::Deadline deadline =
      platform::Deadline::after(std::isinf(seconds) ? std::numeric_limits<double>::max() : seconds);
  // The slot is checked again after each routed message, since the answer may come behind
  // unrelated ones. The deadline is fixed before the loop, so such traffic does not lengthen the
  // wait.
  while (true) {
    auto pending = state.pendingElicitations.find(id);
    if (pending != state.pendingElicitations.end() && pending->second) {
      ElicitAnswer answer = classifyElicitResponse(*pending->second);
      forget();
      return answer;
    }
    std::string line;
    try {
      line = connectionReader().readLine(deadline);
    } catch (const LineReader::TimedOut&) {
      // The client is told that the question is withdrawn, under the same id, before the slot is
      // dropped.
      writeMessage(
          {{"jsonrpc", "2.0"},
           {"method", "notifications/cancelled"},
           {"params",
            {{"requestId", id}, {"reason", "no answer within " + wholeSeconds(seconds) + "s"}}}});
      forget();
      return {ElicitAnswer::Kind::notAnswered};
    } catch (const LineReader::EndOfInput&) {
      throw InputEndedWhileWaiting{};
    }
    if (line.empty()) continue;
    if (std::optional<Json> message = parseMessage(line)) routeMessage(*message);
  }
}

ElicitAnswer askUser(const std::string& key, const std::string& message, const Json& schema) {
  // Dates written year first sort as text in time order: "2025-06-18" comes before "2026-07-28"
  // and asks by request, while an equal or later version goes on below.
  Session& state = session();
  // Versions compare as texts: anything that sorts before the new style's date asks by request.
  if (state.state.protocolVersion < kNewStyleVersion) return elicitByRequest(message, schema);

  const Json& params = state.currentCall.params;
  auto responses = params.find("inputResponses");
  if (responses != params.end() && responses->is_object()) {
    auto answer = responses->find(key);
    if (answer != responses->end() && answer->is_object()) {
      auto token = params.find("requestState");
      // The state is checked against this call's tool name and arguments before the answer is
      // used. A missing token is passed on as a JSON null, so the check still runs.
      if (!checkRequestState(token != params.end() ? *token : Json(), state.currentCall.name,
                             state.currentCall.args)) {
        throw VantleMCPError(
            "requestState did not check out, so the answers were dropped. Call the tool again.");
      }
      return answerFromAction(*answer);
    }
  }
  const Json* capabilities = nullptr;
  auto meta = params.find("_meta");
  if (meta != params.end() && meta->is_object()) {
    auto declared = meta->find("io.modelcontextprotocol/clientCapabilities");
    if (declared != meta->end() && declared->is_object()) capabilities = &*declared;
  }
  // On this path the modes come from the request's own _meta, not from the session as in
  // elicitByRequest; `capabilities` stays nullptr when none were declared.
  if (!elicitationModes(capabilities).count("form")) return {ElicitAnswer::Kind::unavailable};
  // Control does not return to the caller here, so whatever a tool does before askUser has to bear
  // being done again when the call is repeated with the answer.
  throw NeedInput{key, message, schema};
}

}  // namespace vantle::mcp
