// Dates and times as the door writes them.
#pragma once
#include <ctime>
#include <string>

namespace tvx {

std::string LongDate(const std::tm& t);   // "Thursday July 18, 1991"
std::string ClockTime(const std::tm& t);  // " 2:17:05 p.m."
std::string LogDate(const std::tm& t);    // "18-Jul"
std::string LogTime(const std::tm& t);    // "14:17:05"

}  // namespace tvx
