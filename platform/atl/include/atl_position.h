// The opaque iterator handle of every node-based collection.
#pragma once

struct AtlPositionTag;
typedef AtlPositionTag* POSITION;
