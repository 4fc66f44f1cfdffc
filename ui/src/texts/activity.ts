// The Activity and Tools views.
export const activityTexts = {
  title: 'Activity',
  eyebrow: 'Computer agents',
} as const;

export const toolsTexts = {
  title: 'Tools',
  eyebrow: 'Useful, even offline',
} as const;
