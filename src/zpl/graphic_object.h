// The one stored graphic every page goes through: downloaded, recalled and
// deleted under the same name, so the three commands must agree on it.
#pragma once

constexpr char kGraphicObjectName[] = "SSGFX000";
constexpr char kGraphicObjectExt[] = "GRF";
