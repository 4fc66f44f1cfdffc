import { useCallback, useEffect, useRef, useState } from 'react';
import { ArrowClockwiseIcon } from '@phosphor-icons/react/dist/csr/ArrowClockwise';
import { BrainIcon } from '@phosphor-icons/react/dist/csr/Brain';
import { ViewHeader } from '../components/ViewHeader';
import { Badge } from '../components/ui/badge';
import { Button } from '../components/ui/button';
import { Card } from '../components/ui/card';
import { Empty, EmptyDescription, EmptyHeader, EmptyIcon, EmptyTitle } from '../components/ui/empty';
import { Spinner } from '../components/ui/spinner';
import { commonTexts } from '../texts/common';
import { memoryTexts } from '../texts/memory';
import { errorText, getMemory, saveMemory } from '../lib/native';
import type { RuntimeStatus } from '../lib/types';
import { MemoryEditor } from './memory/MemoryEditor';
import { canSave } from './memory/memoryText';
import { ViewColumn } from './parts/ViewColumn';

export interface MemoryViewProps {
  status: RuntimeStatus;
  paused: boolean;
}

export function MemoryView({ status, paused }: MemoryViewProps) {
  const [editor, setEditor] = useState('');
  const [saved, setSaved] = useState('');
  const [updatedAt, setUpdatedAt] = useState(0);
  const [loading, setLoading] = useState(true);
  const [saving, setSaving] = useState(false);
  const [loadError, setLoadError] = useState('');
  const [saveError, setSaveError] = useState('');

  const load = useCallback(async () => {
    setLoading(true);
    setLoadError('');
    try {
      const document = await getMemory();
      setEditor(document.memory);
      setSaved(document.memory);
      setUpdatedAt(document.updatedAt);
    } catch (error) {
      setLoadError(errorText(error));
    } finally {
      setLoading(false);
    }
  }, []);

  useEffect(() => {
    void load();
  }, [load]);

  const savable = canSave(editor, saved, saving);

  async function save() {
    if (!savable) return;
    const sent = editor;
    setSaving(true);
    setSaveError('');
    try {
      const document = await saveMemory(sent);
      setSaved(document.memory);
      // Text typed while the save was on its way stays in the editor.
      setEditor((current) => (current === sent ? document.memory : current));
      setUpdatedAt(document.updatedAt);
    } catch (error) {
      // The editor and its unsaved text stay; the error shows beside the save button.
      setSaveError(errorText(error));
    } finally {
      setSaving(false);
    }
  }

  // Command-S or Control-S saves, and never reaches the webview's own handling.
  const saveRef = useRef(save);
  saveRef.current = save;
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (!(event.metaKey || event.ctrlKey) || event.key.toLowerCase() !== 's') return;
      event.preventDefault();
      void saveRef.current();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  let body;
  if (loadError) {
    body = (
      <Empty className="min-h-[330px] border">
        <EmptyHeader>
          <EmptyIcon variant="icon">
            <BrainIcon />
          </EmptyIcon>
          <EmptyTitle>{memoryTexts.unavailable}</EmptyTitle>
          <EmptyDescription>{loadError}</EmptyDescription>
        </EmptyHeader>
        <Button variant="outline" onClick={() => void load()}>
          <ArrowClockwiseIcon />
          {commonTexts.tryAgain}
        </Button>
      </Empty>
    );
  } else if (loading) {
    body = (
      <Card className="min-h-[330px] items-center justify-center">
        <Spinner />
      </Card>
    );
  } else {
    body = (
      <MemoryEditor
        text={editor}
        onText={setEditor}
        updatedAt={updatedAt}
        savable={savable}
        saving={saving}
        saveError={saveError}
        onSave={() => void save()}
      />
    );
  }

  return (
    <div className="flex h-full min-h-0 flex-col">
      <ViewHeader title={memoryTexts.title} eyebrow={memoryTexts.eyebrow} status={status} paused={paused} />
      <ViewColumn className="flex flex-col gap-4 sm:w-[min(1120px,calc(100%-42px))]">
        <div className="flex items-start justify-between gap-3">
          <div className="min-w-0">
            <h2 className="font-heading text-2xl font-bold tracking-tight">{memoryTexts.fileName}</h2>
            <p className="text-xs text-muted-foreground">{memoryTexts.description}</p>
          </div>
          {editor === saved ? (
            <Badge variant="secondary">{memoryTexts.saved}</Badge>
          ) : (
            <Badge variant="outline">{memoryTexts.unsaved}</Badge>
          )}
        </div>
        {body}
      </ViewColumn>
    </div>
  );
}
