// Everything of the COM layer in one include.
#pragma once

#include "platform/com/automation.h"
#include "platform/com/clipboard.h"
#include "platform/com/connection_point.h"
#include "platform/com/cstringw.h"
#include "platform/com/data_object.h"
#include "platform/com/dispatch_driver.h"
#include "platform/com/global_memory.h"
#include "platform/com/guid.h"
#include "platform/com/menu.h"
#include "platform/com/object.h"
#include "platform/com/registrar.h"
#include "platform/com/registry.h"
#include "platform/com/shell_ext.h"
#include "platform/com/unknown.h"
