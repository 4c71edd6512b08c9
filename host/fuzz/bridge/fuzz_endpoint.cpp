// The command endpoint's request handling and the fallback message reader, over requests
// whose method, address, headers and body come from the fuzzer.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>
#include <variant>

#include "shell/ipc.hpp"

namespace {

constexpr std::string_view kKey = "rK#2)9bQ0z=Lm!xA/w4d";
constexpr const char* kNames[] = {"Origin", "Content-Type", "Varenta-Callback", "Varenta-Error", "Varenta-Invoke-Key",
                                  "content-type", "X-Other"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  platform::SchemeRequest request;
  request.method = input.PickValueInArray({"POST", "OPTIONS", "GET", "post"});
  request.url = "ipc://localhost/" + input.ConsumeRandomLengthString(64);
  const int headers = input.ConsumeIntegralInRange(0, 8);
  for (int i = 0; i < headers; ++i) {
    std::string name = kNames[input.ConsumeIntegralInRange<std::size_t>(0, std::size(kNames) - 1)];
    std::string value = input.ConsumeBool() ? std::string(kKey) : input.ConsumeRandomLengthString(40);
    request.headers.push_back({std::move(name), std::move(value)});
  }
  const std::string body = input.ConsumeRemainingBytesAsString();
  request.body.assign(body.begin(), body.end());

  const auto outcome = shell::ipc::read_request(request, kKey);
  if (const auto* call = std::get_if<shell::ipc::Call>(&outcome)) {
    // A parsed call always carries the body it read.
    if (call->raw && call->raw_body.size() != body.size()) __builtin_trap();
    (void)shell::ipc::answer(true, call->args);
  }
  (void)shell::ipc::read_message(body, request.url, kKey);
  return 0;
}
