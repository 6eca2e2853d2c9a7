// The DirectShow base classes of the player's internal filters.
#pragma once

#include <dshow_base/allocator.h>
#include <dshow_base/am_thread.h>
#include <dshow_base/async_reader.h>
#include <dshow_base/base_filter.h>
#include <dshow_base/base_pin.h>
#include <dshow_base/base_renderer.h>
#include <dshow_base/class_factory.h>
#include <dshow_base/com_platform.h>
#include <dshow_base/enumerators.h>
#include <dshow_base/input_pin.h>
#include <dshow_base/media_sample.h>
#include <dshow_base/media_type.h>
#include <dshow_base/output_pin.h>
#include <dshow_base/pos_pass_thru.h>
#include <dshow_base/ref_time.h>
#include <dshow_base/source_filter.h>
#include <dshow_base/source_seeking.h>
#include <dshow_base/sync.h>
#include <dshow_base/trans_in_place_filter.h>
#include <dshow_base/transform_filter.h>
#include <dshow_base/unknown.h>
