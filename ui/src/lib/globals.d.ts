interface HalvorineInternals {
  invoke(command: string, args: Record<string, unknown>): Promise<unknown>;
}

interface Window {
  __HALVORINE_INTERNALS__?: HalvorineInternals;
}
