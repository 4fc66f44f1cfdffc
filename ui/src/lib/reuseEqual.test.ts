import { describe, expect, it } from 'vitest';
import { reuseEqual } from './reuseEqual';

const job = (id: string, output = '') => ({ id, status: 'running', output, tags: ['a'] });

describe('reuseEqual', () => {
  it.each([
    ['a record', { state: 'current', downloadedBytes: 0 }, { state: 'current', downloadedBytes: 0 }],
    ['a list of records', [job('1'), job('2')], [job('1'), job('2')]],
    ['nested lists', { watches: [{ id: 'w', label: 'P' }] }, { watches: [{ id: 'w', label: 'P' }] }],
    ['an empty list', [], []],
  ])('gives back the previous object for an equal %s', (_, previous, next) => {
    expect(reuseEqual<unknown>(previous, next)).toBe(previous);
  });

  it.each([
    ['a changed value', { state: 'current' }, { state: 'checking' }],
    ['an added key', { state: 'current' }, { state: 'current', version: '1.2' }],
    ['a removed key', { state: 'current', version: '1.2' }, { state: 'current' }],
    ['a key swapped for another', { a: 1 }, { b: 1 }],
    ['a key present but undefined', { a: undefined } as Record<string, unknown>, { b: undefined }],
    ['a longer list', [job('1')], [job('1'), job('2')]],
    ['null against a record', { a: null } as Record<string, unknown>, { a: {} }],
    ['a list against a record', { a: [] } as Record<string, unknown>, { a: {} }],
  ])('gives back an object equal to the new answer for %s', (_, previous, next) => {
    const result = reuseEqual<unknown>(previous, next);
    expect(result).not.toBe(previous);
    expect(result).toEqual(next);
  });

  it('keeps the unchanged entries of a list when one entry is new at the top and one changed', () => {
    const previous = [job('2', 'step 1'), job('1', 'done')];
    const next = [job('3'), job('2', 'step 1\nstep 2'), job('1', 'done')];
    const result = reuseEqual(previous, next);
    expect(result).toEqual(next);
    expect(result[0]).toBe(next[0]);
    expect(result[1]).not.toBe(previous[0]);
    expect(result[1].tags).toBe(previous[0].tags);
    expect(result[2]).toBe(previous[1]);
  });

  it('matches entries without an id by position', () => {
    const previous = [{ role: 'user', content: 'hi' }, { role: 'assistant', content: 'x' }];
    const result = reuseEqual(previous, [{ role: 'user', content: 'hi' }, { role: 'assistant', content: 'y' }]);
    expect(result[0]).toBe(previous[0]);
    expect(result[1]).toEqual({ role: 'assistant', content: 'y' });
  });
});
