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
import type { RuntimeStatus } from '../lib/types';
import { MemoryEditor } from './memory/MemoryEditor';
import { useMemory } from './memory/useMemory';
import { ViewColumn } from './parts/ViewColumn';

export interface MemoryViewProps {
  status: RuntimeStatus;
  paused: boolean;
}

export function MemoryView({ status, paused }: MemoryViewProps) {
  const memory = useMemory();

  let body;
  if (memory.loadError) {
    body = (
      <Empty className="min-h-[330px] border">
        <EmptyHeader>
          <EmptyIcon variant="icon">
            <BrainIcon />
          </EmptyIcon>
          <EmptyTitle>{memoryTexts.unavailable}</EmptyTitle>
          <EmptyDescription>{memory.loadError}</EmptyDescription>
        </EmptyHeader>
        <Button variant="outline" onClick={memory.reload}>
          <ArrowClockwiseIcon />
          {commonTexts.tryAgain}
        </Button>
      </Empty>
    );
  } else if (memory.loading) {
    body = (
      <Card className="min-h-[330px] items-center justify-center">
        <Spinner />
      </Card>
    );
  } else {
    body = (
      <MemoryEditor
        text={memory.editor}
        onText={memory.setEditor}
        updatedAt={memory.updatedAt}
        savable={memory.savable}
        saving={memory.saving}
        saveError={memory.saveError}
        onSave={memory.save}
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
          {!memory.changed ? (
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
