// Resource numbers of the setup program.
#pragma once

#define IDI_SETUP 1
#define IDI_FOLDER 2
#define IDR_BANNER 101
#define IDR_SIDE 102
