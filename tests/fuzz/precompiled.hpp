// What nearly every unit of the fuzz build includes, compiled once into a precompiled header
// whose inline functions and templates (nlohmann/json's above all) are generated into one object
// of their own, rather than in every unit that uses them. scripts/fuzz-targets builds it.
#pragma once

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>
