// Whether the kernel's stack switches (task switches, the move to the interrupt stack and back)
// are announced to the address sanitizer. Only a build with the sanitizer has anything to
// announce: elsewhere the SoC's announcements (vsoc_stack_switch_begin and the rest) do
// nothing, so the switch paths leave the calls out.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define ZEL_KORVO_FAMILY_XXX_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZEL_KORVO_FAMILY_XXX_ASAN 1
#endif
#endif
#ifndef ZEL_KORVO_FAMILY_XXX_ASAN
#define ZEL_KORVO_FAMILY_XXX_ASAN 0
#endif

constexpr bool zel_korvo_family_xxx_stackSwitchesWatched = ZEL_KORVO_FAMILY_XXX_ASAN != 0;
