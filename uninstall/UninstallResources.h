// Resource numbers of the uninstall program.
#pragma once

#define IDI_UNINSTALL 1
#define IDR_BANNER 101
