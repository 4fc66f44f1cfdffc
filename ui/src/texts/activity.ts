// The Activity and Tools views.
export const activityTexts = {
  title: 'Activity',
  eyebrow: 'Computer agents',
  heading: 'Agent work',
  subheading: 'Live and recent Codex tasks on this computer.',
  refresh: 'Refresh',
  emptyTitle: 'No agent work yet',
  emptyDescription: 'Tasks started from Inbox or your Pebble will appear here with understandable progress.',
  waitingForOutput: 'Waiting for output…',
  cancel: 'Cancel',
  retry: 'Retry',
} as const;

export const toolsTexts = {
  title: 'Tools',
  eyebrow: 'Useful, even offline',
  weather: 'Weather',
  refreshForecast: 'Refresh forecast',
  forecastInitial: 'Tap refresh for a live forecast.',
  forecastPrompt:
    'Give me current weather and next-hour precipitation. Keep it concise and say if live data is unavailable.',
  timer: 'Timer',
  timerDuration: 'Timer length',
  stopwatch: 'Stopwatch',
  alarm: 'Alarm',
  alarmTime: 'Alarm time',
  alarmInitial: '07:30',
  alarmNote: 'Computer alarms remain local. Pebble alarms run independently on the watch.',
  addAlarm: 'Add alarm',
  start: 'Start',
  pause: 'Pause',
  reset: 'Reset',
} as const;
