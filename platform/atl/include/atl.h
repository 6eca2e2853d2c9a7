// Umbrella header of our ATL layer.
#pragma once

#include <atl_coll.h>
#include <atl_com.h>
